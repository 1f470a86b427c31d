/* Uses every unit through its headers as a C program would; called from CInterfaceTests.cpp. */
#include "markdown_ast.h"
#include "openai_api.h"
#include "sse.h"
#include "tool_call.h"

#include <stdio.h>
#include <string.h>

int portable_c_check(char *failure, size_t failure_size);

/* Keeps the last SSE event. Its data is copied only when it fits with its terminator. It also
   counts events and keeps the is_done flag of the last one. */
struct collected {
    char data[64];
    int events;
    int done;
};

static void on_event(const char *data, size_t length, int is_done, void *user_data)
{
    struct collected *c = (struct collected *)user_data;
    /* Copies length + 1 bytes so the terminator comes along. Longer events are counted but not
       stored. */
    if (length < sizeof c->data)
        memcpy(c->data, data, length + 1);
    c->events++;
    c->done = is_done;
}

/* On a false condition, writes file, line and condition text into the caller's buffer and returns
   1 from the enclosing function. It therefore needs failure and failure_size in scope. */
#define CHECK(condition)                                                                   \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            snprintf(failure, failure_size, "%s:%d: %s", __FILE__, __LINE__, #condition); \
            return 1;                                                                      \
        }                                                                                  \
    } while (0)

int portable_c_check(char *failure, size_t failure_size)
{
    struct collected got = { { 0 }, 0, 0 };
    sse_parser *parser = sse_parser_create(on_event, &got);
    CHECK(parser != NULL);
    /* Two events, one ended by CRLF and one by LF. The second is the [DONE] sentinel, which must
       arrive with is_done set. */
    const char *stream = "data: {\"content\":\"hi\"}\r\n\r\ndata: [DONE]\n\n";
    sse_parser_feed(parser, stream, strlen(stream));
    sse_parser_destroy(parser);
    CHECK(got.events == 2 && got.done == 1 && strcmp(got.data, "[DONE]") == 0);

    char content[16], reasoning[16], finish[16];
    /* Each field is written to its own buffer. A return of 0 is the success the check expects. */
    CHECK(openai_parse_chunk("{\"reasoning_content\":\"r\",\"content\":\"c\",\"finish_reason\":\"stop\"}", content,
                             sizeof content, reasoning, sizeof reasoning, finish, sizeof finish) == 0);
    CHECK(strcmp(content, "c") == 0 && strcmp(reasoning, "r") == 0 && strcmp(finish, "stop") == 0);

    char message[64], tools[512], body[1024];
    size_t message_length = json_build_message("user", "hi", message, sizeof message);
    CHECK(message_length == strlen("{\"role\":\"user\",\"content\":\"hi\"}"));
    char messages[80];
    /* Wraps the single message in brackets to form a one-item messages array. */
    snprintf(messages, sizeof messages, "[%s]", message);
    CHECK(tool_build_definitions(TOOL_GET_CURRENT_TIME, tools, sizeof tools) > 0);
    size_t body_length = openai_build_request("m", messages, 0.5f, 64, 1, tools, body, sizeof body);
    /* Passing a tools array must make the body carry tool_choice "auto". The returned length must
       match the terminated text. */
    CHECK(body_length == strlen(body) && strstr(body, "\"tool_choice\":\"auto\"") != NULL);

    char block[128];
    /* NULL args are accepted, and the return equals strlen, not counting the NUL. */
    CHECK(tool_build_done_marker("get_current_time", NULL, block, sizeof block) == strlen(block));

    /* Three nodes: the heading, the whole ":::thinking" fence including its closing line, and the
       list item. */
    md_node *nodes = md_parse("# Hi\n:::thinking\nhm\n:::\n- item");
    CHECK(md_count(nodes) == 3);
    CHECK(nodes->kind == MD_HEADING1 && nodes->next->kind == MD_THINKING_BLOCK && nodes->next->next->kind == MD_LIST_ITEM);
    md_free(nodes);

    /* Two runs: the plain "a " and the link, whose url is the text in parentheses. */
    md_inline *runs = md_parse_inline("a [b](c)");
    CHECK(md_inline_count(runs) == 2 && runs->next->kind == MD_LINK && strcmp(runs->next->url, "c") == 0);
    md_inline_free(runs);
    return 0;
}
