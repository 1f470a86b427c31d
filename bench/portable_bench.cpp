// Throughput of the portable library's parsers: md_parse beside md4c on the same Markdown corpus, and
// sse_parser_feed on a 16 MiB event stream.
#include "markdown_ast.h"
#include "sse.h"

// md4c's entry point has the same C name as ours, so its header only lends the types here, and its
// md_parse is looked up inside the library itself.
#define md_parse md4c_md_parse_declared_only
#include <md4c.h>
#undef md_parse

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <string>

namespace {

using Md4cParse = int (*)(const MD_CHAR *, MD_SIZE, const MD_PARSER *, void *);

// Finds md4c's md_parse at run time with dlopen and dlsym, because the name md_parse links to the
// portable library here. It returns null when the library or the symbol is missing, and
// BM_md4c_parse then skips.
Md4cParse md4cParse()
{
    // The function-local static does the lookup once per process. Later calls get the cached
    // pointer, which is null after a failed load, so a failed load is not retried. The handle is
    // never closed, so the pointer stays valid for the whole run.
    static Md4cParse parse = [] {
        // RTLD_NOW binds every symbol at load time, so a broken library fails here and not partway
        // through a benchmark. RTLD_LOCAL keeps md4c's symbols from resolving references in
        // libraries loaded later.
        void *library = dlopen("libmd4c.so.0", RTLD_NOW | RTLD_LOCAL);
        return library ? reinterpret_cast<Md4cParse>(dlsym(library, "md_parse")) : nullptr;
    }();
    return parse;
}

// A chat-answer-like document of about 8 MiB: headings, paragraphs with inline markup, lists, quotes,
// tables, fenced code, reasoning and status blocks, Chinese and English text.
const std::string &corpus()
{
    static const std::string text = [] {
        std::string doc;
        // Each round appends one block group numbered by i until doc reaches 8 MiB (8u << 20 =
        // 8,388,608 bytes). The last round can go past that by up to one group.
        for (int i = 0; doc.size() < 8u << 20; ++i) {
            const std::string n = std::to_string(i);
            doc += ":::thinking\nThe user asks about item " + n + ". Let me recall what I know, then check the numbers.\n"
                   "先确认问题的范围，再逐步推理。\n:::\n\n";
            doc += "## Section " + n + "\n\n";
            doc += "Here is a **clear** answer with *some emphasis*, a `code span` and a [link](https://example.com/"
                   + n + "). 这是一段中文说明，包含**粗体**和`代码`。\n";
            doc += "A second line of the same paragraph that runs on for a while to look like real prose, "
                   "with an image ![chart](https://img.example/" + n + ".png) in it.\n\n";
            doc += "- first point about " + n + "\n- second point with **bold**\n* third point\n";
            doc += "1. step one\n2. step two\n10. step ten\n\n";
            doc += "> A quoted remark that spans one line.\n\n";
            doc += "| name | value | note |\n|------|:-----:|------|\n| a | " + n + " | fine |\n| b | 2 | *ok* |\n\n";
            doc += "```python\ndef f(x):\n    return x * " + n + "\n\nprint(f(2))\n```\n\n";
            doc += ":::tool\n正在搜索 weather in city " + n + "…\n:::\n\n";
            doc += "### Notes\n\nPlain closing sentence number " + n + ".\n\n---\n\n";
        }
        return doc;
    }();
    return text;
}

// Parses blocks only. SetBytesProcessed turns the timing into corpus bytes per second.
void BM_md_parse(benchmark::State &state)
{
    const std::string &text = corpus();
    for (auto _ : state) {
        md_node *nodes = md_parse(text.c_str());
        benchmark::DoNotOptimize(nodes);
        md_free(nodes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_md_parse)->Unit(benchmark::kMillisecond);

// Blocks and then the inline runs of every block's text: the same depth of work as md4c's full parse.
void BM_md_parse_with_inline(benchmark::State &state)
{
    const std::string &text = corpus();
    for (auto _ : state) {
        md_node *nodes = md_parse(text.c_str());
        for (md_node *node = nodes; node; node = node->next) {
            // Fenced code keeps its text literal, so inline markup is not scanned there. Nodes
            // with no text have nothing to scan.
            if (node->text && node->kind != MD_CODE_BLOCK) {
                md_inline *runs = md_parse_inline(node->text);
                benchmark::DoNotOptimize(runs);
                md_inline_free(runs);
            }
        }
        md_free(nodes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_md_parse_with_inline)->Unit(benchmark::kMillisecond);

// The three callbacks share one counter through userdata. Returning 0 tells md4c to go on, and any
// nonzero value would abort the parse.
int md4cBlock(MD_BLOCKTYPE, void *, void *userdata)
{
    ++*static_cast<long *>(userdata);
    return 0;
}
int md4cSpan(MD_SPANTYPE, void *, void *userdata)
{
    ++*static_cast<long *>(userdata);
    return 0;
}
int md4cText(MD_TEXTTYPE, const MD_CHAR *, MD_SIZE, void *userdata)
{
    ++*static_cast<long *>(userdata);
    return 0;
}

void BM_md4c_parse(benchmark::State &state)
{
    Md4cParse parse = md4cParse();
    if (!parse) {
        state.SkipWithError("libmd4c.so.0 could not be loaded");
        return;
    }
    const std::string &text = corpus();
    // The empty braces value-initialise the struct, so every field not set below is zero or null.
    // MD_DIALECT_GITHUB turns on the tables and other extensions the corpus uses.
    MD_PARSER parser {};
    parser.abi_version = 0;
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = md4cBlock;
    parser.leave_block = md4cBlock;
    parser.enter_span = md4cSpan;
    parser.leave_span = md4cSpan;
    parser.text = md4cText;
    for (auto _ : state) {
        long callbacks = 0;
        // A zero callback count would mean md4c walked nothing, so it counts as a failure just
        // like a nonzero return.
        if (parse(text.data(), MD_SIZE(text.size()), &parser, &callbacks) != 0 || callbacks == 0) {
            state.SkipWithError("md4c failed");
            return;
        }
        benchmark::DoNotOptimize(callbacks);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_md4c_parse)->Unit(benchmark::kMillisecond);

// 16 MiB of OpenAI-style stream events, content and reasoning deltas, ending with [DONE].
const std::string &eventStream()
{
    static const std::string text = [] {
        std::string stream;
        const size_t target = 16u << 20;
        // The loop ends once the stream is within 64 bytes of 16 MiB. The last event, plus [DONE],
        // can carry it past the target.
        for (int i = 0; stream.size() < target - 64; ++i) {
            // A keep-alive comment goes before every seventh event. Its LF line ends sit beside
            // the events' CRLF ends, so the parser sees both terminators.
            if (i % 7 == 0)
                stream += ": keep-alive\n\n";
            stream += "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
                      "\"delta\":{\"";
            // A nonzero i % 3 selects content, so rounds 0, 3, 6 and so on carry
            // reasoning_content, one event in three.
            stream += i % 3 ? "content" : "reasoning_content";
            stream += "\":\"token " + std::to_string(i) + " 的文字\"},\"finish_reason\":null}]}\r\n\r\n";
        }
        stream += "data: [DONE]\n\n";
        return stream;
    }();
    return text;
}

void countEvent(const char *, size_t, int, void *user)
{
    ++*static_cast<long *>(user);
}

// Fed in pieces the size of a typical socket read.
void BM_sse_parser_feed(benchmark::State &state)
{
    const std::string &stream = eventStream();
    // The piece size comes from the registered Arg, 4096 or 16384. The final feed takes whatever
    // is left, which can be less than a piece.
    const size_t piece = size_t(state.range(0));
    long events = 0;
    // One parser serves every iteration, so its state carries from one pass into the next. events
    // adds up across iterations, and the total is divided by the iteration count to give events
    // per pass.
    sse_parser *parser = sse_parser_create(countEvent, &events);
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += piece)
            sse_parser_feed(parser, stream.data() + at, std::min(piece, stream.size() - at));
        benchmark::DoNotOptimize(events);
    }
    sse_parser_destroy(parser);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.counters["events"] = double(events) / double(state.iterations());
}
BENCHMARK(BM_sse_parser_feed)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

} // namespace

// BENCHMARK_MAIN supplies main, which parses benchmark flags and runs every registered benchmark
// in this file.
BENCHMARK_MAIN();
