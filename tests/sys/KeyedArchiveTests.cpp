/*
 * Tests the keyed archiver and unarchiver, which write and read NSKeyedArchiver-style binary
 * property lists, and the property-list parser that the preference and credential files share.
 * Sample encodes one value of every supported kind, and registerWith installs a factory that
 * decodes them back by key. The libplist helpers build archives by hand with chosen faults, and
 * chain builds raw binary lists whose shared references would expand enormously. Tests cover round
 * trips, presence tests, a check by Python's plistlib, rejection of malformed or oversized input
 * with one error code, wrong-kind values read as absent, and damaged or NUL-holding input that
 * must decode or fail without crashing.
 */
#include "sys/KeyedArchiver.h"
#include "sys/KeyedUnarchiver.h"
#include "sys/PropertyList.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <plist/plist.h>

namespace {

// A small class with one value of every kind the archive carries.
class Sample final : public sys::ArchivedObject {
public:
    QString name;
    // Left null on purpose, so it is archived as nil and tells a nil value from an absent key.
    QString nothing; // stays null
    qint64 count { 0 };
    bool flag { false };
    double ratio { 0 };
    QDateTime when;
    QByteArray bytes;
    QVariantList list;
    QVariantMap map;
    // child and sameChild are set to one object to check that shared identity survives archiving.
    std::shared_ptr<Sample> child;
    std::shared_ptr<Sample> sameChild;

    QString archiveClassName() const override { return QStringLiteral("Sample"); }
    // child and sameChild are encoded only when set, so for a bare Sample those keys are absent
    // while nothing is present as nil.
    void encodeWithCoder(sys::KeyedArchiver& coder) const override
    {
        coder.encodeString(name, QStringLiteral("name"));
        coder.encodeString(nothing, QStringLiteral("nothing"));
        coder.encodeInteger(count, QStringLiteral("count"));
        coder.encodeBool(flag, QStringLiteral("flag"));
        coder.encodeDouble(ratio, QStringLiteral("ratio"));
        coder.encodeDate(when, QStringLiteral("when"));
        coder.encodeObject(QVariant(bytes), QStringLiteral("bytes"));
        coder.encodeObject(QVariant(list), QStringLiteral("list"));
        coder.encodeObject(QVariant(map), QStringLiteral("map"));
        if (child)
            coder.encodeObject(child, QStringLiteral("child"));
        if (sameChild)
            coder.encodeObject(sameChild, QStringLiteral("sameChild"));
    }

    // The factory reads each key; keys that are missing or of the wrong kind give default values,
    // and dynamic_pointer_cast turns an object of another class into null.
    static void registerWith(sys::KeyedUnarchiver& unarchiver)
    {
        unarchiver.registerClass(QStringLiteral("Sample"), [](sys::KeyedUnarchiver& coder) {
            auto s = std::make_shared<Sample>();
            s->name = coder.decodeString(QStringLiteral("name"));
            s->nothing = coder.decodeString(QStringLiteral("nothing"));
            s->count = coder.decodeInteger(QStringLiteral("count"));
            s->flag = coder.decodeBool(QStringLiteral("flag"));
            s->ratio = coder.decodeDouble(QStringLiteral("ratio"));
            s->when = coder.decodeDate(QStringLiteral("when"));
            s->bytes = coder.decodeObject(QStringLiteral("bytes")).toByteArray();
            s->list = coder.decodeObject(QStringLiteral("list")).toList();
            s->map = coder.decodeObject(QStringLiteral("map")).toMap();
            s->child = std::dynamic_pointer_cast<Sample>(
                coder.decodeObject(QStringLiteral("child")).value<sys::ArchivedObjectPtr>());
            s->sameChild = std::dynamic_pointer_cast<Sample>(
                coder.decodeObject(QStringLiteral("sameChild")).value<sys::ArchivedObjectPtr>());
            return s;
        });
    }
};

// Each value sits near an edge: an emoji outside the BMP, a negative count, a leap-day time with
// milliseconds, bytes holding NUL and 0xff, an integer beyond 32 bits, an invalid QVariant, a
// nested map, and one child shared twice.
std::shared_ptr<Sample> makeSample()
{
    auto s = std::make_shared<Sample>();
    s->name = QStringLiteral("新对话 😀");
    s->count = -1;
    s->flag = true;
    s->ratio = 0.7;
    s->when = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123), QTimeZone::utc());
    s->bytes = QByteArray("\0\x01\xff data", 9);
    s->list = { QStringLiteral("a"), qint64(-9000000000LL), QVariant(), QVariantMap { { QStringLiteral("k"), true } } };
    s->map = { { QStringLiteral("content"), QStringLiteral("") }, { QStringLiteral("thinking"), 2.5 } };
    auto child = std::make_shared<Sample>();
    child->name = QStringLiteral("child");
    s->child = child;
    s->sameChild = child;
    return s;
}

// Copies the unarchiver's error out, and checks the rule that an error never comes with a decoded
// object.
std::shared_ptr<Sample> decodeSample(const QByteArray& archive, sys::Error* error = nullptr)
{
    sys::KeyedUnarchiver unarchiver(archive);
    Sample::registerWith(unarchiver);
    auto sample = unarchiver.decodeRootObjectOfClass<Sample>();
    if (error)
        *error = unarchiver.error();
    if (unarchiver.hasError()) {
        EXPECT_FALSE(sample);
    }
    return sample;
}

// Takes ownership of node and frees it; the buffer from plist_to_bin is released with free after
// it is copied into the QByteArray.
QByteArray toBinary(plist_t node)
{
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &out, &length);
    QByteArray bytes(out, qsizetype(length));
    free(out);
    plist_free(node);
    return bytes;
}

// $classes holds only the class's own name, which is enough for the decoder's lookup.
plist_t classInfo(const char* name)
{
    plist_t info = plist_new_dict();
    plist_dict_set_item(info, "$classname", plist_new_string(name));
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string(name));
    plist_dict_set_item(info, "$classes", classes);
    return info;
}

// An archive around hand-made objects: "$null" first, then `objects`, with the root at `root`.
QByteArray handMadeArchive(std::vector<plist_t> objects, uint64_t root)
{
    // $null sits at index 0, so hand-made objects start at index 1; that is why sampleClass is 1
    // and the first object after classInfo is 2.
    plist_t list = plist_new_array();
    plist_array_append_item(list, plist_new_string("$null"));
    for (plist_t o : objects)
        plist_array_append_item(list, o);
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(root));
    plist_t archive = plist_new_dict();
    plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(archive, "$version", plist_new_uint(100000));
    plist_dict_set_item(archive, "$top", top);
    plist_dict_set_item(archive, "$objects", list);
    return toBinary(archive);
}

// With a null key, only $class is set, giving an object with no fields.
plist_t sampleObject(uint64_t classRef, const char* key, plist_t value)
{
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "$class", plist_new_uid(classRef));
    if (key)
        plist_dict_set_item(dict, key, value);
    return dict;
}

// Items are UID references into $objects, stored under NS.objects as an array archive does.
plist_t arrayObject(uint64_t classRef, std::initializer_list<uint64_t> items)
{
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "$class", plist_new_uid(classRef));
    plist_t list = plist_new_array();
    for (uint64_t i : items)
        plist_array_append_item(list, plist_new_uid(i));
    plist_dict_set_item(dict, "NS.objects", list);
    return dict;
}

// A binary list where object i is an array holding object i+1 `refsPerLevel` times: with two, 60 levels are
// 2^60 nodes once expanded.
QByteArray chain(int levels, int refsPerLevel)
{
    // In the binary plist layout, each array is marker 0xA0 plus its count, followed by one-byte
    // references to object i+1. Example for chain(2, 2): A2 01 01 at offset 8, A2 02 02 at 11, the
    // integer 10 00 at 14, and the offset table at 16.
    QByteArray body("bplist00");
    std::vector<quint32> offsets;
    for (int i = 0; i < levels; ++i) {
        offsets.push_back(quint32(body.size()));
        body.append(char(0xA0 | refsPerLevel));
        for (int r = 0; r < refsPerLevel; ++r)
            body.append(char(i + 1));
    }
    // The last object is the one-byte integer 0 that ends the chain.
    offsets.push_back(quint32(body.size()));
    body.append(char(0x10)).append(char(0));
    const quint32 table = quint32(body.size());
    for (quint32 o : offsets)
        body.append(char(o >> 8)).append(char(o & 0xFF));
    QByteArray trailer(32, '\0');
    // The trailer gives offset size 2 and reference size 1, the low byte of the object count, and
    // the low byte of the table offset; top object 0 stays zero. Only one byte of count and table
    // offset is written, so a chain must stay under 256 bytes; chain(60, 2) is 190.
    trailer[6] = 2;
    trailer[7] = 1;
    trailer[15] = char(offsets.size());
    trailer[31] = char(table);
    return body + trailer;
}

}

TEST(KeyedArchive, RoundTripsEveryKindOfValue)
{
    auto original = makeSample();
    // The bplist00 magic shows the archive is written in binary form.
    QByteArray archive = sys::KeyedArchiver::archivedData(*original);
    ASSERT_TRUE(archive.startsWith("bplist00"));

    auto decoded = decodeSample(archive);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->name, original->name);
    EXPECT_TRUE(decoded->nothing.isNull());
    EXPECT_EQ(decoded->count, -1);
    EXPECT_TRUE(decoded->flag);
    EXPECT_DOUBLE_EQ(decoded->ratio, 0.7);
    EXPECT_EQ(decoded->when, original->when);
    // Millisecond counts are compared as well, so the 123 ms part must survive and not only the
    // second.
    EXPECT_EQ(decoded->when.toMSecsSinceEpoch(), original->when.toMSecsSinceEpoch());
    EXPECT_EQ(decoded->bytes, original->bytes);
    ASSERT_EQ(decoded->list.size(), 4);
    EXPECT_EQ(decoded->list[0].toString(), QStringLiteral("a"));
    EXPECT_EQ(decoded->list[1].toLongLong(), -9000000000LL);
    // An invalid QVariant is archived as nil and comes back invalid.
    EXPECT_FALSE(decoded->list[2].isValid());
    EXPECT_EQ(decoded->list[3].toMap().value(QStringLiteral("k")).toBool(), true);
    EXPECT_EQ(decoded->map, original->map);
    ASSERT_TRUE(decoded->child);
    EXPECT_EQ(decoded->child->name, QStringLiteral("child"));
    // The child was encoded once and referenced twice, so decoding must give one shared pointer,
    // not two copies.
    EXPECT_EQ(decoded->child, decoded->sameChild); // one object archived once stays one object
    EXPECT_FALSE(decoded->child->child);
}

TEST(KeyedArchive, PresenceTestTellsAbsentFromNil)
{
    auto s = std::make_shared<Sample>();
    QByteArray archive = sys::KeyedArchiver::archivedData(*s);
    sys::KeyedUnarchiver unarchiver(archive);
    // sawAbsent starts true, so the check passes only if the callback really ran and found child
    // absent.
    bool sawNil = false, sawAbsent = true;
    unarchiver.registerClass(QStringLiteral("Sample"), [&](sys::KeyedUnarchiver& coder) {
        // A nil value counts as present, while a key that was never encoded does not.
        sawNil = coder.containsValueForKey(QStringLiteral("nothing"));
        sawAbsent = coder.containsValueForKey(QStringLiteral("child"));
        // A missing key decodes as 0 for integers and as a null string for strings.
        EXPECT_EQ(coder.decodeInteger(QStringLiteral("absent")), 0);
        EXPECT_TRUE(coder.decodeString(QStringLiteral("absent")).isNull());
        EXPECT_TRUE(coder.decodeString(QStringLiteral("nothing")).isNull());
        return std::make_shared<Sample>();
    });
    EXPECT_TRUE(unarchiver.decodeRootObjectOfClass<Sample>());
    EXPECT_TRUE(sawNil);
    EXPECT_FALSE(sawAbsent);
}

TEST(KeyedArchive, PythonPlistlibSeesTheKeyedArchiveStructure)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // Without python3 the check is skipped rather than failed.
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed; the outside-reader check is skipped";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sample.archive"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sys::KeyedArchiver::archivedData(*makeSample()));
    file.close();

    const char* script = R"PY(
import json, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    a = plistlib.load(f)
objs = a['$objects']
root = objs[a['$top']['root'].data]
cls = objs[root['$class'].data]
child = objs[root['child'].data]
lst = objs[root['list'].data]
print(json.dumps({
    'archiver': a['$archiver'], 'version': a['$version'], 'null': objs[0],
    'class': cls['$classname'], 'classes': cls['$classes'],
    'name': objs[root['name'].data], 'nothing': root['nothing'].data,
    'count': root['count'], 'flag': root['flag'], 'ratio': root['ratio'],
    'childClass': objs[child['$class'].data]['$classname'],
    'sameChild': root['child'].data == root['sameChild'].data,
    'listClass': objs[lst['$class'].data]['$classname'],
    'listSecond': objs[lst['NS.objects'][1].data],
    'when': objs[root['when'].data]['NS.time'],
}))
)PY";
    QProcess process;
    // The script follows UIDs by hand through $top, $objects and $class, and prints what it finds
    // as JSON.
    process.start(python, { QStringLiteral("-c"), QString::fromUtf8(script), path });
    // Allows 20 seconds for the interpreter, and shows its stderr if it fails.
    ASSERT_TRUE(process.waitForFinished(20000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    QJsonObject seen = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    EXPECT_EQ(seen[QStringLiteral("archiver")].toString(), QStringLiteral("NSKeyedArchiver"));
    EXPECT_EQ(seen[QStringLiteral("version")].toInt(), 100000);
    EXPECT_EQ(seen[QStringLiteral("null")].toString(), QStringLiteral("$null"));
    EXPECT_EQ(seen[QStringLiteral("class")].toString(), QStringLiteral("Sample"));
    EXPECT_EQ(seen[QStringLiteral("classes")].toVariant().toStringList(),
        QStringList({ QStringLiteral("Sample"), QStringLiteral("NSObject") }));
    EXPECT_EQ(seen[QStringLiteral("name")].toString(), QStringLiteral("新对话 😀"));
    // A nil value is the UID 0 that points at the $null slot.
    EXPECT_EQ(seen[QStringLiteral("nothing")].toInt(), 0);
    EXPECT_EQ(seen[QStringLiteral("count")].toInt(), -1);
    EXPECT_EQ(seen[QStringLiteral("flag")].toBool(), true);
    EXPECT_DOUBLE_EQ(seen[QStringLiteral("ratio")].toDouble(), 0.7);
    EXPECT_EQ(seen[QStringLiteral("childClass")].toString(), QStringLiteral("Sample"));
    EXPECT_TRUE(seen[QStringLiteral("sameChild")].toBool());
    EXPECT_EQ(seen[QStringLiteral("listClass")].toString(), QStringLiteral("NSArray"));
    // The large negative integer is stored as a plain number in $objects and read back through its
    // array reference.
    EXPECT_EQ(seen[QStringLiteral("listSecond")].toDouble(), -9000000000.0);
    // 2024-02-29 23:59:58.123 UTC in seconds from 2001-01-01.
    EXPECT_NEAR(seen[QStringLiteral("when")].toDouble(), 1709251198.123 - 978307200.0, 1e-6);
}

TEST(KeyedArchive, BadArchivesAreErrors)
{
    const uint64_t sampleClass = 1; // index of classInfo("Sample") in every hand-made archive below
    const QByteArray valid = sys::KeyedArchiver::archivedData(*makeSample());
    // A valid binary plist whose top is an array, not the archive dictionary.
    QByteArray notKeyed = toBinary(plist_new_array());
    QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>";

    // Objects 3 to 102 are arrays, each holding a reference to the next, and object 103 is a
    // string; rooted at 3, this nests 100 levels deep.
    QByteArray deepChain;
    {
        std::vector<plist_t> objects { classInfo("Sample"), classInfo("NSArray") };
        for (uint64_t i = 0; i < 100; ++i)
            objects.push_back(arrayObject(2, { 3 + i + 1 }));
        objects.push_back(plist_new_string("end"));
        deepChain = handMadeArchive(objects, 3);
    }
    const struct {
        const char* what;
        QByteArray archive;
    } cases[] = {
        { "empty", QByteArray() },
        { "not a plist", QByteArray("bplist00 but nothing after") },
        { "XML", xml },
        { "not a dictionary", notKeyed },
        { "truncated", valid.left(valid.size() / 2) },
        { "dangling root", handMadeArchive({ classInfo("Sample") }, 7) },
        { "root is not an object reference",
            [] {
                plist_t archive = plist_new_dict();
                plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
                plist_dict_set_item(archive, "$version", plist_new_uint(100000));
                plist_t top = plist_new_dict();
                plist_dict_set_item(top, "root", plist_new_string("x"));
                plist_dict_set_item(archive, "$top", top);
                plist_t objs = plist_new_array();
                plist_array_append_item(objs, plist_new_string("$null"));
                plist_dict_set_item(archive, "$objects", objs);
                return toBinary(archive);
            }() },
        { "dangling value", handMadeArchive({ classInfo("Sample"), sampleObject(sampleClass, "name", plist_new_uid(99)) }, 2) },
        { "class reference to a string",
            handMadeArchive({ plist_new_string("Sample"), sampleObject(sampleClass, nullptr, nullptr) }, 2) },
        { "unregistered class", handMadeArchive({ classInfo("Evil"), sampleObject(sampleClass, nullptr, nullptr) }, 2) },
        { "inline value where a reference belongs",
            handMadeArchive({ classInfo("Sample"), sampleObject(sampleClass, "name", plist_new_uint(5)) }, 2) },
        { "cycle through an array",
            handMadeArchive({ classInfo("Sample"), classInfo("NSArray"),
                                sampleObject(sampleClass, "list", plist_new_uid(4)), arrayObject(2, { 3 }) },
                3) },
        { "date out of range",
            handMadeArchive({ classInfo("Sample"), classInfo("NSDate"), sampleObject(sampleClass, "when", plist_new_uid(4)),
                                sampleObject(2, "NS.time", plist_new_real(1e300)) },
                3) },
        { "objects nested too deeply", deepChain },
    };
    // Each bad archive must give no object and the same error code.
    for (const auto& c : cases) {
        sys::Error error;
        EXPECT_FALSE(decodeSample(c.archive, &error)) << c.what;
        EXPECT_EQ(error.code, 4864) << c.what;
    }
}

// A value of the wrong kind is not an error: it reads as if absent, so decoding still succeeds.
TEST(KeyedArchive, ValuesOfTheWrongKindReadAsAbsent)
{
    const uint64_t sampleClass = 1;
    auto wrongCount = decodeSample(
        handMadeArchive({ classInfo("Sample"), sampleObject(sampleClass, "count", plist_new_string("7")) }, 2));
    ASSERT_TRUE(wrongCount);
    EXPECT_EQ(wrongCount->count, 0);
    // Here name refers to an integer object, so the string read gives null.
    auto wrongName = decodeSample(
        handMadeArchive({ classInfo("Sample"), sampleObject(sampleClass, "name", plist_new_uid(3)), plist_new_uint(5) }, 2));
    ASSERT_TRUE(wrongName);
    EXPECT_TRUE(wrongName->name.isNull());
}

TEST(KeyedArchive, RefusesSharedReferencesThatWouldExplodeAndDeepNesting)
{
    // Default limits. chain(8, 2) expands to 1+2+...+256 = 511 nodes and passes, while chain(40,
    // 1) has only 41 nodes yet fails, so nesting depth is limited apart from node count.
    sys::KeyedUnarchiver::Limits limits;
    EXPECT_TRUE(sys::KeyedUnarchiver::binaryPropertyListIsWithinLimits(chain(8, 2), limits));
    EXPECT_FALSE(sys::KeyedUnarchiver::binaryPropertyListIsWithinLimits(chain(60, 2), limits));
    EXPECT_FALSE(sys::KeyedUnarchiver::binaryPropertyListIsWithinLimits(chain(40, 1), limits));
    EXPECT_FALSE(decodeSample(chain(60, 2)));

    // With maxBytes at 100, a full Sample archive is refused on its size alone.
    limits.maxBytes = 100;
    EXPECT_FALSE(sys::KeyedUnarchiver::binaryPropertyListIsWithinLimits(
        sys::KeyedArchiver::archivedData(*makeSample()), limits));
}

TEST(KeyedArchive, DamagedArchivesNeverCrash)
{
    // Decodes every prefix of a valid archive, then 2000 copies with one to four random bytes
    // changed; results are ignored, since only a crash or the error-with-object rule in
    // decodeSample would fail.
    const QByteArray valid = sys::KeyedArchiver::archivedData(*makeSample());
    for (qsizetype cut = 0; cut < valid.size(); ++cut)
        decodeSample(valid.left(cut));
    // A fixed seed makes each run damage the same bytes.
    QRandomGenerator random(20240229);
    for (int round = 0; round < 2000; ++round) {
        QByteArray damaged = valid;
        for (int flips = 1 + int(random.bounded(4)); flips > 0; --flips)
            damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
        decodeSample(damaged);
    }
}

// A NUL inside a stored string once tripped an assertion in the property-list library's string getter.
TEST(KeyedArchive, StringWithNulCharacterDecodes)
{
    auto s = std::make_shared<Sample>();
    s->name = QStringLiteral("left#right");
    QByteArray archive = sys::KeyedArchiver::archivedData(*s);
    const qsizetype at = archive.indexOf("left#right");
    ASSERT_GE(at, 0);
    // Replaces the # at offset 4 of left#right with NUL; the name must still decode and start with
    // left, whether the string is cut at the NUL or kept whole.
    archive[at + 4] = '\0';
    auto decoded = decodeSample(archive);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->name.startsWith(QStringLiteral("left"))) << decoded->name.toStdString();
}

// The preference and credential files go through the same parser.
TEST(KeyedArchive, PlainPropertyListsAreGuardedToo)
{
    // The parser applies the same expansion guard as the unarchiver: 60 doubling levels are
    // refused and 3 are accepted.
    EXPECT_FALSE(sys::PropertyList::parse(chain(60, 2)));
    EXPECT_TRUE(sys::PropertyList::parse(chain(3, 2)));
    QByteArray bytes = sys::PropertyList::serialize(QVariantMap { { QStringLiteral("k"), QStringLiteral("ab#cd") } },
        sys::PropertyList::Format::Binary);
    bytes[bytes.indexOf("ab#cd") + 2] = '\0';
    auto parsed = sys::PropertyList::parse(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->toMap().value(QStringLiteral("k")).toString().startsWith(QStringLiteral("ab")));
}

// Strings are written by pointer and length: a NUL inside one no longer cuts it short.
TEST(KeyedArchive, StringsHoldingNulSurviveInFull)
{
    // Covers a NUL in the middle, NUL between CJK text, and a string of nothing but NULs, each
    // used as a field, a list item, and a map key and value.
    const QString texts[] = {
        QString::fromUtf16(u"before\0after", 12),
        QString::fromUtf16(u"中文\0后半", 5),
        QString(3, QChar(0)),
    };
    for (const QString& text : texts) {
        auto s = std::make_shared<Sample>();
        s->name = text;
        s->list = { text };
        s->map = { { text, text } };
        auto decoded = decodeSample(sys::KeyedArchiver::archivedData(*s));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->name, text);
        EXPECT_EQ(decoded->list.value(0).toString(), text);
        EXPECT_EQ(decoded->map.value(text).toString(), text);

        // The plain binary form must keep NUL-holding strings whole as well.
        QByteArray binary = sys::PropertyList::serialize(QVariantMap { { QStringLiteral("k"), text } }, sys::PropertyList::Format::Binary);
        auto parsed = sys::PropertyList::parse(binary);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->toMap().value(QStringLiteral("k")).toString(), text);
    }
}

// A dictionary key holding U+0000 (UTF-16 in the file) once aborted the program inside the property-list
// library before a damaged file could be set aside.
TEST(KeyedArchive, DictionaryKeyHoldingNulDoesNotAbort)
{
    // {"a\0b" (UTF-16): "x"}
    const unsigned char bytes[] = { 'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xD1, 0x01, 0x02, 0x63, 0, 'a', 0, 0, 0, 'b',
        0x51, 'x', 8, 11, 18, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        20 };
    auto parsed = sys::PropertyList::parse(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes));
    ASSERT_TRUE(parsed);
    // The key keeps its NUL, so it is looked up with the full three-character string.
    EXPECT_EQ(parsed->toMap().value(QString::fromUtf16(u"a\0b", 3)).toString(), QStringLiteral("x"));
}

// The archive is written by our own code now; the property-list library still reads it as before.
TEST(KeyedArchive, ThePropertyListLibraryReadsWhatWeWrite)
{
    const QByteArray archive = sys::KeyedArchiver::archivedData(*makeSample());
    plist_t root = nullptr;
    // Reads our archive with libplist's own binary reader, apart from our parser.
    plist_from_bin(archive.constData(), uint32_t(archive.size()), &root);
    ASSERT_TRUE(root);
    uint64_t length = 0;
    EXPECT_STREQ(plist_get_string_ptr(plist_dict_get_item(root, "$archiver"), &length), "NSKeyedArchiver");
    uint64_t top = 0;
    plist_get_uid_val(plist_dict_get_item(plist_dict_get_item(root, "$top"), "root"), &top);
    plist_t objects = plist_dict_get_item(root, "$objects");
    plist_t sample = plist_array_get_item(objects, uint32_t(top));
    uint64_t name = 0;
    plist_get_uid_val(plist_dict_get_item(sample, "name"), &name);
    const char* text = plist_get_string_ptr(plist_array_get_item(objects, uint32_t(name)), &length);
    EXPECT_EQ(QString::fromUtf8(text, qsizetype(length)), QStringLiteral("新对话 😀"));
    int64_t count = 0;
    // count is read with the unsigned getter and reinterpreted as signed; getting -1 shows the
    // stored bits are those of a 64-bit -1.
    plist_get_uint_val(plist_dict_get_item(sample, "count"), reinterpret_cast<uint64_t*>(&count));
    EXPECT_EQ(count, -1);
    plist_free(root);
}

// Whatever one form reads, the other writes and reads back (found by the property-list fuzz target: a year
// past 5100 read from XML once failed to read back from the binary form).
TEST(KeyedArchive, PropertyListFormsAgreeOnDates)
{
    // Year 1, a leap day, a year past 5100, and the last second of year 9999 must survive an
    // XML-to-binary round trip.
    for (const char* when : { "0001-01-01T00:00:00Z", "2024-02-29T12:00:00Z", "6024-02-29T12:00:00Z", "9999-12-31T23:59:59Z" }) {
        const QByteArray xml = QByteArray("<plist><dict><key>d</key><date>") + when + "</date></dict></plist>";
        auto fromXML = sys::PropertyList::parse(xml);
        ASSERT_TRUE(fromXML) << when;
        auto fromBinary = sys::PropertyList::parse(sys::PropertyList::serialize(*fromXML, sys::PropertyList::Format::Binary));
        ASSERT_TRUE(fromBinary) << when;
        EXPECT_EQ(fromBinary->toMap().value(QStringLiteral("d")).toDateTime(), fromXML->toMap().value(QStringLiteral("d")).toDateTime()) << when;
    }
    // A five-digit year is refused.
    EXPECT_FALSE(sys::PropertyList::parse("<plist><date>10000-01-01T00:00:00Z</date></plist>"));
}
