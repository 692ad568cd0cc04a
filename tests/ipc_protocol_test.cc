/*
 * Checks both directions of a line-based JSON protocol: request lines parsed into player events,
 * status queries or errors, and the replies, status and event lines sent back. A parsed request
 * carries its id into the reply, so the two halves meet in `ipc_reply`. Whole lines are compared
 * as text where they are short, which fixes the order of their keys and the closing newline; the
 * longer status is searched for single fields.
 */
#include "ipc_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

// Seek positions come in seconds and leave in milliseconds, so -2.5 becomes -2500. Huge values are
// held to a bound rather than overflowing: 1e300 becomes 86400000, which is one day. A volume of
// 400 becomes 100. Extra or mistyped parameters are errors, even for a command that takes none.
TEST(IpcParse, Table) {
  typedef ipc_request::kind k;
  struct {
    const char* line;
    k asks;
    event_kind kind;
    int64_t value;
    const char* error;
    // The id as JSON text, "0" when the request gave none or could not be parsed. A bad command in
    // a readable object still keeps its id, so the sender can match the error to its request.
    const char* id;
  } rows[] = {
      {R"({"command": ["pause"], "request_id": 3})", k::event, event_kind::pause, 0, "", "3"},
      {R"({"command": ["play"]})", k::event, event_kind::resume, 0, "", "0"},
      {R"({"command": ["play-pause"]})", k::event, event_kind::toggle, 0, "", "0"},
      {R"({"command": ["next"]})", k::event, event_kind::next, 0, "", "0"},
      {R"({"command": ["previous"]})", k::event, event_kind::previous, 0, "", "0"},
      {R"({"command": ["quit"]})", k::event, event_kind::quit, 0, "", "0"},
      {R"({"command": ["seek", 5]})", k::event, event_kind::seek_by, 5000, "", "0"},
      {R"({"command": ["seek", -2.5, "relative"]})", k::event, event_kind::seek_by, -2500, "",
       "0"},
      {R"({"command": ["seek", 30, "absolute"]})", k::event, event_kind::seek_to, 30000, "",
       "0"},
      {R"({"command": ["seek", 1e300]})", k::event, event_kind::seek_by, 86400000, "", "0"},
      {R"({"command": ["set-volume", 40]})", k::event, event_kind::volume_to, 40, "", "0"},
      {R"({"command": ["set-volume", 400]})", k::event, event_kind::volume_to, 100, "", "0"},
      {R"({"command": ["get-status"], "request_id": 9})", k::status, event_kind::toggle, 0, "",
       "9"},
      {"not json", k::error, event_kind::toggle, 0, "the line is no JSON object", "0"},
      {R"(["pause"])", k::error, event_kind::toggle, 0, "the line is no JSON object", "0"},
      {R"({"command": "pause", "request_id": 4})", k::error, event_kind::toggle, 0,
       "the command is no list that begins with its name", "4"},
      {R"({"command": []})", k::error, event_kind::toggle, 0,
       "the command is no list that begins with its name", "0"},
      {R"({"command": ["launch", "/bin/sh"]})", k::error, event_kind::toggle, 0,
       "unknown command", "0"},
      {R"({"command": ["seek", "far"]})", k::error, event_kind::toggle, 0, "invalid parameter",
       "0"},
      {R"({"command": ["seek", 5, "sideways"]})", k::error, event_kind::toggle, 0,
       "invalid parameter", "0"},
      {R"({"command": ["pause", 1]})", k::error, event_kind::toggle, 0, "invalid parameter",
       "0"},
  };
  for (const auto& r : rows) {
    ipc_request got = ipc_parse(r.line);
    EXPECT_EQ(got.asks, r.asks) << r.line;
    EXPECT_EQ(got.request_id, r.id) << r.line;
    // In status and error rows the kind and value only fill the columns and are not compared.
    if (r.asks == k::event) {
      EXPECT_EQ(got.e.kind, r.kind) << r.line;
      EXPECT_EQ(got.e.value, r.value) << r.line;
    }
    if (r.asks == k::error) {
      EXPECT_EQ(got.error, r.error) << r.line;
    }
  }
}

TEST(IpcLines, RepliesEventsAndTheStatus) {
  ipc_request r = ipc_parse(R"({"command": ["get-status"], "request_id": 7})");
  EXPECT_EQ(ipc_reply(r, "success", "{}"), "{\"request_id\":7,\"error\":\"success\",\"data\":{}}\n");
  // Without data, the reply leaves out the "data" key instead of sending it empty.
  EXPECT_EQ(ipc_reply(ipc_parse("x"), "no"), "{\"request_id\":0,\"error\":\"no\"}\n");
  now_playing told;
  told.status = "Playing";
  told.number = 2;
  // The byte 0xff can never occur in UTF-8, so the status must carry U+FFFD in its place, the
  // bytes ef bf bd looked for below.
  told.title = "Bad \xff byte";
  told.url = "file:///m/a.ogg";
  told.length_ms = 10000;
  told.position_ms = 4000;
  // The position is 4000 ms as of clock time 1000 ms. Asked at 2500, the status adds the 1500 ms
  // since then and reports 5.5 seconds.
  told.position_at = std::chrono::steady_clock::time_point(std::chrono::milliseconds(1000));
  told.volume = 80;
  // 1.5 s later it has played on.
  std::string status = ipc_status(told, 2500);
  EXPECT_NE(status.find("\"state\":\"playing\""), std::string::npos) << status;
  EXPECT_NE(status.find("\"position\":5.5"), std::string::npos) << status;
  EXPECT_NE(status.find("\"duration\":10.0"), std::string::npos) << status;
  EXPECT_NE(status.find("\"index\":2"), std::string::npos) << status;
  EXPECT_NE(status.find("Bad \xef\xbf\xbd byte"), std::string::npos) << status;
  // Between tracks the position stands still: at clock time 9000 it is still 4.0, with none of the
  // 8000 ms since added.
  told.between = true;
  status = ipc_status(told, 9000);
  EXPECT_NE(status.find("\"state\":\"between\""), std::string::npos) << status;
  EXPECT_NE(status.find("\"position\":4.0"), std::string::npos) << status;
  EXPECT_EQ(ipc_end_event("skipped"), "{\"event\":\"track-end\",\"reason\":\"skipped\"}\n");
  EXPECT_EQ(ipc_volume_event(55, true), "{\"event\":\"volume\",\"muted\":true,\"volume\":55}\n");
  EXPECT_EQ(ipc_plain_event("list-end"), "{\"event\":\"list-end\"}\n");
}
