// Throughput of the chat reply parser, and the cost of one delta as the answer grows.
//
//   velmora_bench_stream
//
// StreamParse/*: a 1 MiB stream of typical chunks (OpenAI and Anthropic formats) fed in 1,400-byte pieces;
//   items/s are events, bytes/s the body.
// DeltaCost/<chars>: a stream whose answer grows to <chars> UTF-16 units in 4-unit deltas, each delta reported
//   with the whole text so far, as the service reports it. The time per delta (reported per item) stays flat
//   between 1,000 and 50,000 characters: the receiver gets the parser's own string by reference, so no
//   delta copies the text gathered before it.
#include "Services/StreamParser.h"

#include <benchmark/benchmark.h>

namespace {

class CountingSink final : public StreamParserSink {
public:
    qint64 events { 0 };
    qint64 lastLength { 0 };
    bool streamParserDidUpdateText(const QString& fullText) override
    {
        ++events;
        lastLength = fullText.size();
        benchmark::DoNotOptimize(fullText.constData()[fullText.size() - 1]);
        return true;
    }
    bool streamParserDidUpdateThinking(const QString& thinkingText) override
    {
        ++events;
        benchmark::DoNotOptimize(thinkingText.size());
        return true;
    }
    bool streamParserDidReceiveToolCall(const QString&) override { return true; }
    bool streamParserDidReceiveError(const QString&) override { return true; }
};

const char* const Words[] = { "The ", "answer ", "is ", "streamed ", "你好", "，世界", "token ", "by ", "token", "。\n", "**bold** ", "`code` " };

QByteArray openAIChunk(const char* content)
{
    return QByteArray("data: {\"id\":\"chatcmpl-8f3a2b\",\"object\":\"chat.completion.chunk\",\"created\":1718000000,"
                      "\"model\":\"gpt-4o-mini\",\"system_fingerprint\":\"fp_0ba0d124f1\",\"choices\":[{\"index\":0,"
                      "\"delta\":{\"content\":\"")
        + content + "\"},\"logprobs\":null,\"finish_reason\":null}]}\n\n";
}

QByteArray anthropicChunk(const char* text)
{
    return QByteArray("event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
                      "\"delta\":{\"type\":\"text_delta\",\"text\":\"")
        + text + "\"}}\n\n";
}

QByteArray recordedStream(bool anthropic, qsizetype targetBytes)
{
    QByteArray body;
    body.reserve(targetBytes + 512);
    int n = 0;
    while (body.size() < targetBytes) {
        const char* word = Words[n % (sizeof Words / sizeof *Words)];
        body += anthropic ? anthropicChunk(word) : openAIChunk(word);
        ++n;
    }
    body += anthropic ? QByteArray("event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n") : QByteArray("data: [DONE]\n\n");
    return body;
}

void feedInPieces(StreamParser& parser, const QByteArray& body, qsizetype piece, StreamParserSink& sink)
{
    for (qsizetype offset = 0; offset < body.size(); offset += piece)
        parser.feed(body.constData() + offset, std::min(piece, body.size() - offset), sink);
    parser.finish(sink);
}

void StreamParse(benchmark::State& state, bool anthropic)
{
    const QByteArray body = recordedStream(anthropic, 1 << 20);
    qint64 events = 0;
    for (auto _ : state) {
        StreamParser parser;
        CountingSink sink;
        feedInPieces(parser, body, 1400, sink);
        events += sink.events;
    }
    state.SetBytesProcessed(state.iterations() * body.size());
    state.SetItemsProcessed(events);
}
BENCHMARK_CAPTURE(StreamParse, openai_1MiB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StreamParse, anthropic_1MiB, true)->Unit(benchmark::kMillisecond);

void DeltaCost(benchmark::State& state)
{
    const qsizetype answerLength = state.range(0);
    QByteArray body;
    qsizetype deltas = 0;
    for (qsizetype length = 0; length < answerLength; length += 4, ++deltas)
        body += "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"abcd\"}}]}\n\n";
    for (auto _ : state) {
        StreamParser parser;
        CountingSink sink;
        feedInPieces(parser, body, 1400, sink);
        if (sink.lastLength < answerLength)
            state.SkipWithError("answer too short");
    }
    state.SetItemsProcessed(state.iterations() * deltas);
    state.counters["s_per_delta"] = benchmark::Counter(static_cast<double>(state.iterations() * deltas),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(DeltaCost)->Arg(1000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
