// Attaching photos to the input bar: the first scaling, the quality ladder with its fallback, the picker
// flow through the chat screen (orientation, refusals, the badge) and the picture of the plus menu.

#include "PlusMenuTestSupport.h"

#include "App/iOS6Theme.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/DrawerViewController.h"
#include "Views/ComposerPlusMenuView.h"
#include "Views/ComposerView.h"
#include "Services/Logger.h"
#include "support/TestUtil.h"
#include "sys/UserDefaults.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ImagePickerController.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/TableViewCell.h"
#include "ui/Testing.h"
#include "ui/Window.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A solid colour bitmap at scale 1.0, so its size in points equals its pixel size.
ui::ImagePtr imageOfSize(int width, int height)
{
    QImage bitmap(width, height, QImage::Format_ARGB32);
    bitmap.fill(QColor(30, 120, 200));
    return std::make_shared<ui::Image>(bitmap, 1.0);
}

// Encodes nothing real: answers with `sizes(quality, image width)` bytes and records the calls.
struct StubEncoder {
    std::function<int(double quality, int width)> sizes;
    // Shared so every copy of the encoder lambda appends to the one list the test reads
    // afterwards.
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
    ComposerView::JpegEncoder encoder()
    {
        // Captures copies of sizes and of the shared list pointer. A call at quality 0.35 on an
        // 800-wide image records "0.35@800" and returns sizes(0.35, 800) bytes of 'x'.
        return [sizes = sizes, calls = calls](const ui::Image& image, double quality) {
            const int width = int(image.size().width());
            calls->append(QStringLiteral("%1@%2").arg(quality).arg(width));
            return QByteArray(sizes(quality, width), 'x');
        };
    }
};

// Bytes whose Base64 text has exactly `characters` characters (a multiple of 4).
int bytesForBase64(int characters)
{
    // Four Base64 characters encode three bytes, so 200000 characters need 150000 bytes. A count
    // that is not a multiple of 4 is rounded down by the integer division.
    return characters / 4 * 3;
}

TEST(PhotoAttachment, FirstScalingToTheLongestSide)
{
    struct Case {
        QSize size;
        qint64 maxDim;
        QSizeF expected;
    };
    // The longer side is scaled to maxDim and the other side keeps the ratio. For example,
    // 4000x3000 at 1024 uses the factor 0.256 and gives 1024x768. A limit of zero or below, or an
    // image already inside the limit, keeps the size. For 5000x2 at 2048, the short side would be
    // 0.8192 and is raised to 1.
    const Case cases[] = {
        { { 4000, 3000 }, 1024, { 1024, 768 } },
        { { 3000, 4000 }, 1024, { 768, 1024 } },
        { { 800, 600 }, 1024, { 800, 600 } },
        { { 4000, 3000 }, 0, { 4000, 3000 } },
        { { 4000, 3000 }, -5, { 4000, 3000 } },
        { { 5000, 2 }, 2048, { 2048, 1 } }, // each side at least 1
    };
    for (const Case& c : cases) {
        const ui::ImagePtr picked = imageOfSize(c.size.width(), c.size.height());
        const ui::ImagePtr scaled = ComposerView::scaledForMaxDimension(picked, c.maxDim);
        EXPECT_EQ(scaled->size(), c.expected) << c.size.width() << "x" << c.size.height() << " " << c.maxDim;
        // An unchanged size must return the very same image object. A scaled image is redrawn at
        // the screen scale, so 1024x768 at scale 2 has a 2048x1536 bitmap.
        if (c.expected == QSizeF(c.size))
            EXPECT_EQ(scaled, picked); // untouched, not redrawn
        else
            EXPECT_EQ(scaled->bitmap().size(), (c.expected * ui::Screen::scale()).toSize());
    }
}

TEST(PhotoAttachment, LadderPicksTheFirstQualityWithinTheLimit)
{
    struct Case {
        const char* name;
        std::function<int(double, int)> sizes;
        QStringList calls;
        qint64 base64;
    };
    // The qualities are tried as 0.5, 0.35, 0.25 and 0.15, stopping at the first one that fits.
    // The exactly-the-limit case shows the limit: 180000 Base64 characters are accepted and 180004
    // are not. A quality that yields no bytes is skipped like one that is too big: 30 bytes at
    // 0.35 give 40 characters. When nothing fits, all four are tried and the length is still
    // reported.
    const Case cases[] = {
        { "small at once", [](double, int) { return 3000; }, { "0.5@800" }, 4000 },
        { "0.35 fits", [](double q, int) { return bytesForBase64(q > 0.4 ? 200000 : 150000); }, { "0.5@800", "0.35@800" }, 150000 },
        { "exactly the limit", [](double q, int) { return bytesForBase64(q > 0.4 ? 180004 : 180000); }, { "0.5@800", "0.35@800" }, 180000 },
        { "too big throughout", [](double, int) { return bytesForBase64(400000); }, { "0.5@800", "0.35@800", "0.25@800", "0.15@800" }, 400000 },
        { "no data at 0.5", [](double q, int) { return q > 0.4 ? 0 : 30; }, { "0.5@800", "0.35@800" }, 40 },
    };
    for (const Case& c : cases) {
        StubEncoder stub { c.sizes };
        // An 800x600 image under a 1024 limit is not scaled, so every recorded call shows width
        // 800.
        const ComposerView::Compression result = ComposerView::compress(imageOfSize(800, 600), 1024, false, stub.encoder());
        EXPECT_EQ(*stub.calls, c.calls) << c.name;
        EXPECT_EQ(result.base64Length, c.base64) << c.name;
        EXPECT_TRUE(result.dataURL.startsWith(QStringLiteral("data:image/jpeg;base64,"))) << c.name;
        // 23 is the length of the "data:image/jpeg;base64," prefix.
        EXPECT_EQ(result.dataURL.size(), 23 + c.base64) << c.name;
        EXPECT_EQ(result.finalSize, QSize(800, 600));
    }
}

TEST(PhotoAttachment, FullSizeEncodesOnceAtHalfQuality)
{
    StubEncoder stub { [](double, int) { return bytesForBase64(400000); } };
    // With the third argument true, the side limit is ignored and the size limit does not apply.
    const ComposerView::Compression result = ComposerView::compress(imageOfSize(4000, 3000), 0, true, stub.encoder());
    EXPECT_EQ(*stub.calls, QStringList({ "0.5@4000" }));
    EXPECT_EQ(result.base64Length, 400000); // no limit in full size
    EXPECT_EQ(result.finalMaxDim, 0);
}

TEST(PhotoAttachment, FallbackHalvesTheSideUntilSomethingEncodesAndEnds)
{
    // Nothing above 300 points wide encodes: 1024 -> 512 (still nothing) -> 256.
    StubEncoder fits { [](double, int width) { return width > 300 ? 0 : 900; } };
    const ComposerView::Compression result
        = ComposerView::compress(imageOfSize(1024, 768), 1024, false, fits.encoder());
    // Two halvings of 1024x768 give 256x192. The 900 bytes that succeed there become 1200 Base64
    // characters.
    EXPECT_EQ(result.finalSize, QSize(256, 192));
    EXPECT_EQ(result.finalMaxDim, 256);
    EXPECT_EQ(result.base64Length, 1200);
    EXPECT_EQ(fits.calls->size(), 9); // four at 1024, four at 512, one at 256

    // An encoder that never answers: the halving stops at the floor after one last try, with no result.
    StubEncoder never { [](double, int) { return 0; } };
    const ComposerView::Compression none = ComposerView::compress(imageOfSize(2048, 1536), 2048, false, never.encoder());
    EXPECT_TRUE(none.dataURL.isEmpty());
    EXPECT_EQ(none.jpegBytes, 0);
    EXPECT_EQ(none.finalMaxDim, 256); // 2048 -> 1024 -> 512 -> 256
    // Four qualities at each of the four sides make sixteen calls. The extra call repeats 0.15 at
    // the 256 floor.
    EXPECT_EQ(never.calls->size(), 4 * 4 + 1);
    EXPECT_EQ(never.calls->last(), QStringLiteral("0.15@256"));
}

TEST(PhotoAttachment, LogLineNamesTheFinalSizeAndBothLimits)
{
    StubEncoder small { [](double, int) { return 3000; } };
    const ui::ImagePtr scaled = ComposerView::scaledForMaxDimension(imageOfSize(4000, 3000), 1024);
    // The 4000x3000 image is first scaled to 1024x768. The stub's 3000 bytes then give 4000 Base64
    // characters, as the first expected line shows.
    ComposerView::compress(scaled, 1024, false, small.encoder());
    StubEncoder never { [](double, int) { return 0; } };
    ComposerView::compress(imageOfSize(2048, 1536), 2048, false, never.encoder());
    // Log writes may still be pending, so they are flushed before reading.
    Logger::sharedLogger().waitForPendingWritesForTesting();
    const QString log = Logger::sharedLogger().readAllLog();
    // maxDim is the side the ladder ended with and origMaxDim the limit it was given. In the
    // failing case they are 256 and 2048.
    EXPECT_TRUE(log.contains(QStringLiteral("IMG-COMPRESS final 1024x768 jpeg=3000B base64=4000B (maxDim=1024 origMaxDim=1024)")))
        << log.toStdString();
    // Written also when nothing came out.
    EXPECT_TRUE(log.contains(QStringLiteral("IMG-COMPRESS final 256x192 jpeg=0B base64=0B (maxDim=256 origMaxDim=2048)")))
        << log.toStdString();
}

TEST(PhotoAttachment, RealEncoderMakesADecodableJpeg)
{
    const ComposerView::Compression result
        = ComposerView::compress(imageOfSize(300, 200), 1024, false, &ComposerView::encodeJpeg);
    ASSERT_TRUE(result.dataURL.startsWith(QStringLiteral("data:image/jpeg;base64,")));
    // The bytes after the 23-character prefix decode back to exactly the JPEG the result reports.
    const QByteArray jpeg = QByteArray::fromBase64(result.dataURL.mid(23).toLatin1());
    EXPECT_EQ(jpeg.size(), result.jpegBytes);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(jpeg, "JPEG"));
    // 300x200 is under the 1024 limit, so the encoded picture keeps its size.
    EXPECT_EQ(decoded.size(), QSize(300, 200));
}

// The launched application with pictures coming from files instead of the file dialog.
class PhotoFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<plusmenutest::LaunchedChat>();
        chat = app->chat;
        ASSERT_TRUE(chat);
        // All three modes are turned off and the visuals refreshed, so no mode adds to the badge
        // these tests read.
        ComposerView::setDeepThinkingEnabled(false);
        ComposerView::setWebSearchEnabled(false);
        ComposerView::setImageGenEnabled(false);
        chat->composer()->refreshPlusButtonVisuals();
    }
    void TearDown() override
    {
        // Restores the real picker source and encoder so that later tests are not affected.
        // Animations and queued work finish before the app is destroyed.
        ui::ImagePickerController::setSourceForTesting({});
        ComposerView::setJpegEncoderForTesting({});
        ui::testing::finishAnimations();
        test::drainMainQueue();
        app.reset();
    }
    // Picks the file through the plus menu's upload row, as a user would.
    void pick(const QString& path)
    {
        // The picker answers at once with the given path, standing in for the file dialog.
        ui::ImagePickerController::setSourceForTesting([path](ui::ImagePickerController::Answer answer) { answer(path); });
        ASSERT_TRUE(ui::testing::tap(chat->composer()->plusButton()));
        ui::testing::finishAnimations();
        test::drainMainQueue();
        ui::TableView* table = chat->plusMenu()->tableView();
        table->layoutIfNeeded();
        // Row 0 of section 1 is the upload row.
        ui::TableViewCell* upload = table->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 1));
        ASSERT_TRUE(upload);
        ASSERT_TRUE(ui::testing::tap(upload, QPointF(60, 22)));
        // The picker must actually have been shown, and then dismissed, before the picked file is
        // processed.
        ASSERT_TRUE(test::waitUntil([] { return ui::ImagePickerController::timesShownForTesting() == 1; }, 10));
        ASSERT_TRUE(test::waitUntil([&] { return !chat->presentedViewController(); }, 10)); // the pick dismisses it
        ui::testing::finishAnimations();
    }
    // Files live in the test home folder.
    QString file(const QString& name) const { return QDir(test::home()).filePath(name); }

    std::unique_ptr<plusmenutest::LaunchedChat> app;
    ChatViewController* chat { nullptr };
};

TEST_F(PhotoFlow, RotatedJpegArrivesUprightOffTheMainThreadWithTheBadge)
{
    // Stored 400 wide and 200 high, marked to be shown turned a quarter: upright it is 200 by 400, top red.
    QImage stored(400, 200, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    QPainter(&stored).fillRect(QRect(0, 0, 40, 200), Qt::red); // the left edge becomes the top
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // Saved at quality 95, so the red and blue areas survive encoding clearly enough for the
    // colour checks below.
    ASSERT_TRUE(stored.save(&buffer, "JPEG", 95));
    // An EXIF block right after the start marker: big-endian TIFF, one entry, orientation 6.
    const char exif[] = "\xff\xe1\x00\x22"
                        "Exif\x00\x00"
                        "MM\x00\x2a\x00\x00\x00\x08"
                        "\x00\x01"
                        "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                        "\x00\x00\x00\x00";
    // Offset 2 puts the block right after the two-byte start marker, before everything the encoder
    // wrote.
    jpeg.insert(2, QByteArray(exif, sizeof(exif) - 1));
    QFile out(file("turned.jpg"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(jpeg);
    out.close();
    // A precondition: Qt's own reader sees the quarter turn. A wrong result later therefore lies
    // in the app, not in the file.
    ASSERT_EQ(QImageReader(file("turned.jpg")).transformation(), QImageIOHandler::TransformationRotate90);

    // For each encode, records whether it ran on the main thread. The mutex guards the list,
    // because the encoder runs on another thread while the test reads it.
    auto threads = std::make_shared<QList<bool>>();
    auto lock = std::make_shared<QMutex>();
    ComposerView::setJpegEncoderForTesting([threads, lock](const ui::Image& image, double quality) {
        QMutexLocker locker(lock.get());
        threads->append(QThread::currentThread() == qApp->thread());
        return ComposerView::encodeJpeg(image, quality);
    });
    pick(file("turned.jpg"));
    ComposerView* bar = chat->composer();
    ASSERT_TRUE(test::waitUntil([&] { return bar->pendingImages().size() == 1; }, 20));
    {
        QMutexLocker locker(lock.get());
        // Exactly one encode happened, and it ran off the main thread.
        EXPECT_EQ(*threads, QList<bool>({ false }));
    }
    QImage attached;
    // The pending entry is a data URL; its 23-character prefix is stripped before the Base64
    // decode.
    ASSERT_TRUE(attached.loadFromData(QByteArray::fromBase64(bar->pendingImages().first().mid(23).toLatin1()), "JPEG"));
    EXPECT_EQ(attached.size(), QSize(200, 400)); // within the longest side: not redrawn
    // Four pixels in from the top and bottom edges, at the middle column. Red on top and blue at
    // the bottom prove the rotation was applied before encoding.
    const QColor top = attached.pixelColor(attached.width() / 2, 4);
    const QColor bottom = attached.pixelColor(attached.width() / 2, attached.height() - 4);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.blue(), 80);
    EXPECT_GT(bottom.blue(), 200);
    EXPECT_FALSE(bar->plusBadge()->isHidden());
    EXPECT_EQ(bar->plusBadge()->text(), QStringLiteral("1"));
    // The badge counts attached photos and is drawn in pure red.
    EXPECT_EQ(bar->plusBadge()->backgroundColor(), ui::Color(1, 0, 0));

    // A second photo counts on; a send carries both and empties the list.
    ComposerView::setJpegEncoderForTesting({});
    pick(file("turned.jpg"));
    ASSERT_TRUE(test::waitUntil([&] { return bar->pendingImages().size() == 2; }, 20));
    EXPECT_EQ(bar->plusBadge()->text(), QStringLiteral("2"));
    bar->clearText();
    EXPECT_TRUE(bar->pendingImages().isEmpty());
}

TEST_F(PhotoFlow, UndecodableOrHugePicturesAreRefusedWithAnAlert)
{
    QFile broken(file("broken.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Three raw bytes followed by plain text, so the file cannot decode as a picture.
    broken.write("\xff\xd8\xff not really a picture");
    broken.close();
    pick(file("broken.jpg"));
    ASSERT_TRUE(test::waitUntil([] { return ui::AlertView::shownAlert() != nullptr; }, 10));
    EXPECT_EQ(ui::AlertView::shownAlert()->title(), QStringLiteral("无法添加图片"));
    // The alert is dismissed without animation, and the queue drained, so the next pick starts
    // with no alert showing.
    ui::AlertView::shownAlert()->dismissWithClickedButtonIndex(0, false);
    test::drainMainQueue(0.2);
    ASSERT_EQ(ui::AlertView::shownAlert(), nullptr);
    EXPECT_TRUE(chat->composer()->pendingImages().isEmpty());

    // More pixels than may be handled (a one-bit bitmap keeps the test's memory small).
    QImage huge(8000, 7000, QImage::Format_Mono);
    huge.fill(0);
    // At one bit per pixel, 8000x7000 takes 1000 bytes a row, about 7 MB in all.
    ASSERT_TRUE(huge.save(file("huge.png")));
    pick(file("huge.png"));
    ASSERT_TRUE(test::waitUntil([] { return ui::AlertView::shownAlert() != nullptr; }, 20));
    ui::AlertView::shownAlert()->dismissWithClickedButtonIndex(0, false);
    test::drainMainQueue(0.2);
    EXPECT_TRUE(chat->composer()->pendingImages().isEmpty());
    // Nothing was attached and all modes are off, so the badge stays hidden.
    EXPECT_TRUE(chat->composer()->plusBadge()->isHidden());
}

TEST_F(PhotoFlow, CancelChangesNothing)
{
    // Answering with no path is how the picker reports a cancel.
    ui::ImagePickerController::setSourceForTesting([](ui::ImagePickerController::Answer answer) { answer(std::nullopt); });
    // With no controller to present from, the picker is never shown.
    chat->composer()->presentImagePickerFromViewController(nullptr); // nothing to present from
    EXPECT_EQ(ui::ImagePickerController::timesShownForTesting(), 0);
    chat->composer()->presentImagePickerFromViewController(chat);
    ASSERT_TRUE(test::waitUntil([] { return ui::ImagePickerController::timesShownForTesting() == 1; }, 10));
    ASSERT_TRUE(test::waitUntil([&] { return !chat->presentedViewController(); }, 10));
    test::drainMainQueue(0.2);
    EXPECT_TRUE(chat->composer()->pendingImages().isEmpty());
    EXPECT_TRUE(chat->composer()->plusBadge()->isHidden());
}

}
