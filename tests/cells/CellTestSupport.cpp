#include "CellTestSupport.h"

#include "Services/Base64.h"

#include <QBuffer>
#include <QImage>

namespace celltest {

MessagePtr message(int role, const QString& content, const QString& thinking)
{
    MessagePtr m = Message::messageWithRole(role, content);
    if (!thinking.isNull())
        m->setThinking(thinking);
    return m;
}

QString pngDataURL(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + Base64::base64String(bytes);
}

QString joinedTurns(const QStringList& turns)
{
    return turns.join(QStringLiteral("\n\n──────────\n\n"));
}

QString answerWithThinkingBlocks()
{
    return QStringLiteral(
        "先看一下 **关键** 点，用 `code` 和 [链接](https://example.com)。\n"
        "\n"
        ":::thinking\n"
        "用户想要一个 C 例子。\n"
        "先写头文件。\n"
        ":::\n"
        "\n"
        "```c\n"
        "#include <stdio.h>\n"
        "int main(void) { return 0; }\n"
        "```\n"
        "\n"
        ":::thinking\n"
        "再检查一遍。\n"
        ":::\n"
        "\n"
        "## 结论\n"
        "完成。");
}

}
