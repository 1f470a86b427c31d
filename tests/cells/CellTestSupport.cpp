/*
 * Builds the messages and data that the cell tests share: messages with optional reasoning, PNG
 * data URLs, reasoning joined with the turn separator, an answer carrying two inline thinking
 * blocks, and a checkerboard picture written to disk for generated-image messages. fixtures()
 * assembles one message for each kind of row and marks the streaming ones in the cell's
 * process-wide streaming state. A caller must therefore pass the same vector to markDone when it
 * is finished, or those message IDs stay streaming.
 */
#include "CellTestSupport.h"

#include "Services/Base64.h"
#include "Views/ChatMessageCell.h"
#include "sys/Paths.h"

#include <QDir>

#include <QBuffer>
#include <QImage>

namespace celltest {

MessagePtr message(int role, const QString& content, const QString& thinking)
{
    MessagePtr m = Message::messageWithRole(role, content);
    // A null string, the default, leaves the reasoning unset, while an empty but non-null string
    // is still passed to setThinking.
    if (!thinking.isNull())
        m->setThinking(thinking);
    return m;
}

QString pngDataURL(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    // Encodes the picture to PNG in memory through a buffer over bytes, then base64-encodes those
    // bytes after the data URL prefix.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + Base64::base64String(bytes);
}

QString joinedTurns(const QStringList& turns)
{
    // The separator goes only between turns, so a trailing empty turn leaves the text ending with
    // the separator.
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

QString writeGeneratedImage(const QString& name, int width, int height)
{
    QDir documents(sys::Paths::documents());
    // Creates the genimg folder when it is missing; saving under an existing name replaces that
    // file.
    documents.mkpath("genimg");
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(230, 140, 60));
    // Paints blue 8 × 8 squares over alternate cells of the orange fill, so the saved picture is a
    // checkerboard.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x / 8 + y / 8) % 2 == 0)
                image.setPixelColor(x, y, QColor(60, 90, 200));
    image.save(documents.filePath("genimg/" + name));
    // Returns the bare name rather than the full path, in the form the message stores.
    return name;
}

std::vector<Fixture> fixtures()
{
    std::vector<Fixture> out;
    // Marks a streaming message before recording it, so each fixture's flag matches its mark.
    auto add = [&](const QString& name, MessagePtr m, bool streaming = false) {
        if (streaming)
            ChatMessageCell::markMessageStreaming(m->messageID());
        out.push_back({ name, m, streaming });
    };
    add("user", message(Message::User, "帮我写一个 C 程序，打印 hello world。"));
    add("user, long", message(Message::User, QString("这是一条很长的消息，").repeated(12)));
    add("assistant", message(Message::Assistant,
        "好的。下面是 **示例**：\n\n```c\n#include <stdio.h>\nint main(void) { puts(\"hello\"); }\n```\n\n"
        "- 编译：`cc hello.c`\n- 运行：`./a.out`\n\n| 步骤 | 命令 |\n|---|---|\n| 1 | cc |\n\n参见 [文档](https://example.com)。"));
    add("streaming", message(Message::Assistant, "正在生成的回答，**还没有**写完"), true);
    add("streaming, reasoning live", message(Message::Assistant, "…", joinedTurns({ "先分析问题。", "再看约束条件。" })), true);
    add("finished with reasoning", message(Message::Assistant, "最终答案是 42。", joinedTurns({ "第一步推理。", " ", "第三步推理，很长。" })));
    add("failed", message(Message::Assistant, "⚠️ HTTP 500: upstream error"));
    add("inline thinking blocks", message(Message::Assistant, answerWithThinkingBlocks()));
    add("inline thinking blocks, streaming", message(Message::Assistant, answerWithThinkingBlocks()), true);
    MessagePtr variants = message(Message::Assistant, "第二次的回答。", "新的推理");
    // A variant pair holds an earlier answer's content and reasoning; here there is one earlier
    // answer besides the live one.
    variants->setVariants({ { "第一次的回答，稍长一些。", "旧的推理" } });
    add("variants, live answer", variants);
    MessagePtr earlier = message(Message::Assistant, "第二次的回答。");
    // Two earlier answers with the first one selected, so the cell counts it as "1/3".
    earlier->setVariants({ { "第一次的回答。", "" }, { "第二次。", "" } });
    earlier->setCurrentVariantIndex(0);
    add("variants, earlier answer", earlier);
    MessagePtr photos = message(Message::User, "看看这几张图");
    // Four pictures of different sizes, one more than a cell lays out.
    photos->setImages({ pngDataURL(120, 80), pngDataURL(60, 90), pngDataURL(100, 100), pngDataURL(20, 20) });
    add("user with pictures", photos);
    MessagePtr generated = message(Message::Assistant, "一只橘猫坐在窗台上");
    // The file name includes the fresh message ID, so each call to fixtures() writes a separate
    // file.
    generated->setGeneratedImagePath(writeGeneratedImage("gen-" + generated->messageID() + ".png", 256, 160));
    add("generated image", generated);
    return out;
}

void markDone(const std::vector<Fixture>& fixtures)
{
    // Clears the streaming mark of every fixture, including those that were never marked.
    for (const Fixture& f : fixtures)
        ChatMessageCell::markMessageDone(f.message->messageID());
}

}
