// Renders arbitrary text as Markdown in both forms and lays the result out: no input may crash, hang or
// leave the rendering inconsistent (runs covering the text exactly).
#include "Services/MarkdownParser.h"
#include "ui/TextLayout.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The renderer reads the theme's preferences; keep them away from the real home folder.
    static QTemporaryDir home;
    qputenv("VELMORA_HOME", home.path().toUtf8());
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool fast = data[0] & 1;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const ui::Font font = ui::Font::systemFont(15);

    ui::AttributedString out = MarkdownParser::attributedStringFromMarkdown(text, font, 242, fast);
    qsizetype covered = 0;
    for (const auto& run : out.runs()) {
        if (run.range.location != covered || run.range.length <= 0)
            std::abort();
        covered = run.range.end();
    }
    if (covered != out.length())
        std::abort();

    // Layout is the expensive part; keep it to inputs of a message's usual size.
    if (size < 4096) {
        ui::TextLayout layout(out, 242);
        QRectF bounds = layout.boundingRect();
        if (bounds.height() < 0 || (!out.isEmpty() && bounds.height() <= 0))
            std::abort();
    }
    return 0;
}
