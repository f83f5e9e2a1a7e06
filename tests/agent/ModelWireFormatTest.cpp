/*
 * Pins the JSON that is written for a model request and the rules by which a reply is read. The
 * writing tests build request structs, encode them and compare complete objects, so a superfluous
 * key fails as surely as a missing one. The reading tests go the other way, from literal bodies to
 * structs or to a decoding error. Both directions depend on the difference between an absent
 * optional and a present but empty value. The tests share no state.
 */
#include "agent/ModelWireFormat.h"
#include "platform/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesper::agent {
namespace {

// Bytes that are not a JSON object give an empty object here instead of an error, so broken output
// fails the comparison that follows.
QJsonObject parsed(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

OpenAIChatToolCall call(const QString& id, const QString& name, const QString& arguments = "{}")
{
    return {.id = id, .type = "function", .function = {.name = name, .arguments = arguments}};
}

TEST(ModelWireFormat, WithoutToolsOrFormatOnlyMessagesAndVersionAreWritten)
{
    // The message list is written even when it is empty, unlike tools and response_format, which
    // disappear when unset.
    const QJsonObject empty = parsed(encodeAgentRequest({}));
    EXPECT_EQ(empty, (QJsonObject{{"messages", QJsonArray()}, {"responses_protocol_version", 1}}));

    const OpenAIToolDefinition tool{.function = {.name = "t", .description = "d", .parameters = {.type = "object"}}};
    // The three members are checked one by one, so this part does not look at how the message
    // itself is written; the tests on toJson do that.
    const QJsonObject full = parsed(encodeAgentRequest(
        {.messages = {userMessage("hi")}, .tools = {tool}, .responseFormat = OpenAIResponseFormat{"json_object"}}));
    EXPECT_EQ(full.value("response_format").toObject(), (QJsonObject{{"type", "json_object"}}));
    EXPECT_EQ(full.value("responses_protocol_version"), QJsonValue(1));
    EXPECT_EQ(full.value("tools").toArray(),
              (QJsonArray{QJsonObject{{"type", "function"},
                                      {"function", QJsonObject{{"name", "t"},
                                                               {"description", "d"},
                                                               {"parameters", QJsonObject{{"type", "object"}}}}}}}));
}

TEST(ModelWireFormat, AbsentFieldsWriteNoKeyAndPresentEmptyOnesAreKept)
{
    // Only the role is set, and every other member is an absent optional, so a single key remains.
    EXPECT_EQ(toJson(OpenAIChatMessage{.role = "assistant"}), (QJsonObject{{"role", "assistant"}}));
    // A reply with empty content and an empty call list must be echoed with both keys. Writing
    // only non-empty values would lose them and make the echo differ from what the model sent.
    const OpenAIChatMessage echo = echoOfReply({.content = "", .toolCalls = QList<OpenAIChatToolCall>()});
    EXPECT_EQ(toJson(echo), (QJsonObject{{"role", "assistant"}, {"content", ""}, {"tool_calls", QJsonArray()}}));

    // The arguments are JSON text held in a string. They are expected back as that same string,
    // not unfolded into a nested object.
    const OpenAIChatToolCall first = call("c1", "list_current_groups", R"({"a":1})");
    const OpenAIChatMessage withCalls =
        echoOfReply({.content = "x", .toolCalls = {{first}}, .responseOutputJSON = "o"});
    EXPECT_EQ(
        toJson(withCalls),
        (QJsonObject{{"role", "assistant"},
                     {"content", "x"},
                     {"response_output_json", "o"},
                     {"tool_calls", QJsonArray{QJsonObject{{"id", "c1"},
                                                           {"type", "function"},
                                                           {"function", QJsonObject{{"name", "list_current_groups"},
                                                                                    {"arguments", R"({"a":1})"}}}}}}}));
    // The result message takes both its name and its tool_call_id from the call it answers, which
    // is what ties the two together on the wire.
    EXPECT_EQ(
        toJson(toolResultMessage(first, "{}")),
        (QJsonObject{{"role", "tool"}, {"content", "{}"}, {"name", "list_current_groups"}, {"tool_call_id", "c1"}}));
}

TEST(ModelWireFormat, SchemaNodesWriteOnlyTheirPresentKeysAndEnumUnderItsJsonName)
{
    EXPECT_EQ(toJson(OpenAISchemaNode{.type = "string"}), (QJsonObject{{"type", "string"}}));
    // The member is called enumValues because enum is a C++ keyword; on the wire the key is
    // "enum". The nested node shows that the same rules apply at each level of properties.
    const OpenAISchemaNode node{
        .type = "object",
        .properties =
            QMap<QString, OpenAISchemaNode>{{"mode", {.type = "string", .enumValues = QStringList{"a", "b"}}}},
        .required = QStringList{"mode"}};
    EXPECT_EQ(toJson(node),
              (QJsonObject{{"type", "object"},
                           {"properties",
                            QJsonObject{{"mode", QJsonObject{{"type", "string"}, {"enum", QJsonArray{"a", "b"}}}}}},
                           {"required", QJsonArray{"mode"}}}));
}

TEST(ModelWireFormat, ReadableRepliesTakeTheirDefaults)
{
    // The lambda returns the message by value, so the copy outlives the temporary response it is
    // taken from. It needs at least one choice, which is why the empty list below is decoded
    // without it.
    const auto messageOf = [](const QByteArray& body) { return decodeAgentResponse(body).choices.at(0).message; };
    const OpenAIAgentResponse::Message defaults;
    EXPECT_EQ(messageOf(R"({"choices":[{"message":{}}]})"), defaults);
    // An explicit null is read like a missing key for the members of a message. This leniency does
    // not extend to choices, where null makes the reply unreadable.
    EXPECT_EQ(messageOf(R"({"choices":[{"message":{"role":null,"content":null,"tool_calls":null,
                          "response_output_json":null}}]})"),
              defaults);
    EXPECT_EQ(defaults.role, "assistant");
    EXPECT_EQ(defaults.content, "");
    EXPECT_TRUE(decodeAgentResponse(R"({"choices":[]})").choices.isEmpty());

    // Each level carries one unknown key (extra, x, y, z, w), and all of them must be ignored, so
    // that additions to the reply format do not break reading.
    const OpenAIAgentResponse::Message full = messageOf(R"({"extra":1,"choices":[{"x":2,"message":{"role":"tool",
        "content":"hi","response_output_json":"[1]","y":3,"tool_calls":[{"id":"a","type":"function","z":4,
        "function":{"name":"n","arguments":"{}","w":5}}]}}]})");
    EXPECT_EQ(full.role, "tool");
    EXPECT_EQ(full.content, "hi");
    EXPECT_EQ(full.responseOutputJSON, "[1]");
    EXPECT_EQ(full.toolCalls, (QList<OpenAIChatToolCall>{call("a", "n")}));
    // An empty list stays a present list and does not collapse into the absent default, so echoing
    // such a reply can write the key again.
    EXPECT_EQ(messageOf(R"({"choices":[{"message":{"tool_calls":[]}}]})").toolCalls, QList<OpenAIChatToolCall>());
}

TEST(ModelWireFormat, AWrongTypeOrAMissingRequiredKeyAnywhereMakesTheReplyUnreadable)
{
    // The cases walk down the structure from the top level to the members of a call, pairing wrong
    // types with missing required keys. The last one has a good first choice and a bad second: the
    // whole list is decoded, so the reply is refused although its first message could be read.
    const struct
    {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"not JSON", "choices"},
        {"an array at the top", "[]"},
        {"no choices", "{}"},
        {"choices of the wrong type", R"({"choices":{}})"},
        {"choices null", R"({"choices":null})"},
        {"a choice without message", R"({"choices":[{}]})"},
        {"a number as content", R"({"choices":[{"message":{"content":5}}]})"},
        {"a string as tool_calls", R"({"choices":[{"message":{"tool_calls":"x"}}]})"},
        {"arguments as an object", R"({"choices":[{"message":{"tool_calls":[{"id":"a","type":"function",
            "function":{"name":"n","arguments":{}}}]}}]})"},
        {"a call without id", R"({"choices":[{"message":{"tool_calls":[{"type":"function",
            "function":{"name":"n","arguments":"{}"}}]}}]})"},
        {"a call without type", R"({"choices":[{"message":{"tool_calls":[{"id":"a",
            "function":{"name":"n","arguments":"{}"}}]}}]})"},
        {"a call without function", R"({"choices":[{"message":{"tool_calls":[{"id":"a","type":"f"}]}}]})"},
        {"a bad second choice", R"({"choices":[{"message":{}},{"message":7}]})"},
    };
    // The case name is streamed into the failure, since the loop would otherwise not show which
    // body was accepted.
    for (const auto& testCase : cases)
        EXPECT_THROW(decodeAgentResponse(testCase.body), json::DecodingError) << testCase.name;
}

} // namespace
} // namespace vesper::agent
