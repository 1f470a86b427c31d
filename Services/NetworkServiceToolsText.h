#pragma once

// The texts the tool-call loop writes into an answer, and the cuts of tool texts. Pure; any thread.

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace toolText {

// Stands after the reasoning that existed when a tool-call turn started.
inline const QString ThinkingTurnSeparator = QString::fromUtf8("\n\n──────────\n\n");

// The first `units` UTF-16 units, one fewer when the cut would split a surrogate pair.
inline QString prefix(const QString& text, qsizetype units)
{
    if (text.size() <= units)
        return text;
    if (units > 0 && text[units - 1].isHighSurrogate())
        --units;
    return text.left(units);
}

// The text, or its first `units` units followed by "…" when it is longer.
inline QString shortened(const QString& text, qsizetype units)
{
    return text.size() > units ? prefix(text, units) + QString::fromUtf8("…") : text;
}

// A call's arguments text as an object; anything that is not a JSON object counts as an empty one.
inline QJsonObject parsedArguments(const QString& arguments)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(arguments.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object();
}

inline QString textArgument(const QJsonObject& arguments, const char* key)
{
    const QJsonValue value = arguments.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

inline QString inlineThinkingBlock(const QString& thinking)
{
    return QStringLiteral("\n:::thinking\n") + thinking + QStringLiteral("\n:::\n");
}

inline QString shownURL(const QJsonObject& arguments)
{
    const QJsonValue url = arguments.value(QLatin1String("url"));
    return url.isString() ? shortened(url.toString(), 60) : QStringLiteral("?");
}

// The status line written before a call runs.
inline QString progressBlock(const QString& toolName, const QJsonObject& arguments)
{
    const QString name = toolName.isNull() ? QString(QLatin1String("")) : toolName;
    QString line;
    if (name == QLatin1String("tavily_search") || name == QLatin1String("web_search")) {
        const QJsonValue query = arguments.value(QLatin1String("query"));
        line = QString::fromUtf8("正在搜索“%1”…").arg(query.isString() ? query.toString() : QStringLiteral("?"));
    } else if (name == QLatin1String("fetch_url")) {
        line = QString::fromUtf8("正在读取 %1…").arg(shownURL(arguments));
    } else if (name == QLatin1String("get_current_time")) {
        line = QString::fromUtf8("获取时间中…");
    } else if (name == QLatin1String("get_device_info")) {
        line = QString::fromUtf8("获取设备简单信息中…");
    } else if (name == QLatin1String("get_location")) {
        line = QString::fromUtf8("获取位置中…");
    } else if (name == QLatin1String("get_image")) {
        line = arguments.value(QLatin1String("url")).isString() ? QString::fromUtf8("正在解析图片 %1…").arg(shownURL(arguments))
                                                                : QString::fromUtf8("正在解析图片…");
    } else if (name == QLatin1String("generate_image")) {
        const QJsonValue prompt = arguments.value(QLatin1String("prompt"));
        line = QString::fromUtf8("正在生成图片“%1”…").arg(prompt.isString() ? prompt.toString() : QStringLiteral("?"));
    } else {
        line = QString::fromUtf8("正在调用工具 %1…").arg(name);
    }
    return QStringLiteral("\n\n:::tool\n") + line + QStringLiteral("\n:::\n\n");
}

// The status line written after the calls of a turn ran; it depends on the name only, not on success.
inline QString doneBlock(const QString& toolName, const QJsonObject& arguments)
{
    const QString name = toolName.isNull() ? QString(QLatin1String("")) : toolName;
    QString line;
    if (name == QLatin1String("tavily_search") || name == QLatin1String("web_search")) {
        QJsonValue query = arguments.value(QLatin1String("query"));
        if (query.isUndefined())
            query = arguments.value(QLatin1String("search_query"));
        line = QString::fromUtf8("已搜索“%1”").arg(query.isString() ? query.toString() : QStringLiteral("?"));
    } else if (name == QLatin1String("fetch_url")) {
        line = QString::fromUtf8("已读取 %1").arg(shownURL(arguments));
    } else if (name == QLatin1String("get_current_time")) {
        line = QString::fromUtf8("已获取时间");
    } else if (name == QLatin1String("get_device_info")) {
        line = QString::fromUtf8("已获取设备简单信息");
    } else if (name == QLatin1String("generate_image")) {
        line = QString::fromUtf8("已生成图片");
    } else {
        line = QString::fromUtf8("已完成工具调用 %1").arg(name);
    }
    return QStringLiteral("\n:::tool\n") + line + QStringLiteral("\n:::\n");
}

// The last tool result of a turn asks the model for its final answer.
inline QString withFinalAnswerRequest(const QString& content)
{
    return content + QStringLiteral("\n\n---\nPlease now provide your final answer to the user based on the above tool results.");
}

}
