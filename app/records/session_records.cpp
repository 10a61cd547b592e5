// The JSON forms of the session records: members in declaration order, absent values as null.
#include "app/records/session_records.h"

#include "app/records/internal/json_forms.h"
#include "app/records/json_write.h"

namespace quendry {

// The assignment to an empty object comes first, so `j` loses whatever it held before and the
// members follow in the order assigned here. The payload is already an OrderedJson and goes in as
// it was sent.
void to_json(OrderedJson& j, const SessionEventDto& v) {
  j = OrderedJson::object();
  j["name"] = v.name;
  j["payload"] = v.payload;
}

void to_json(OrderedJson& j, const SessionScanDto& v) {
  j = OrderedJson::object();
  j["running"] = v.running;
  // Converting the vector writes each event through the SessionEventDto form above, keeping the
  // order sent.
  j["events"] = OrderedJson(v.events);
}

void to_json(OrderedJson& j, const PendingPlanDto& v) {
  j = OrderedJson::object();
  j["preview"] = OrderedJson(v.preview);
  j["confirmed"] = v.confirmed;
}

void to_json(OrderedJson& j, const SessionCallDto& v) {
  j = OrderedJson::object();
  j["call_id"] = v.call_id;
  j["command"] = v.command;
  j["args"] = v.args;
  // `plan` is written on every call record, filled or not.
  j["plan"] = optional_json(v.plan);
  j["running"] = v.running;
}

void to_json(OrderedJson& j, const SessionRecoveryDto& v) {
  j = OrderedJson::object();
  j["answered"] = v.answered;
  j["reports"] = OrderedJson(v.reports);
}

void to_json(OrderedJson& j, const SessionStateDto& v) {
  j = OrderedJson::object();
  // OrderedJson keeps insertion order, so reordering these assignments reorders the page's keys.
  j["library"] = optional_json(v.library);
  j["scan"] = optional_json(v.scan);
  j["review_open"] = v.review_open;
  j["plan"] = optional_json(v.plan);
  j["calls"] = OrderedJson(v.calls);
  j["recovery"] = OrderedJson(v.recovery);
}

}  // namespace quendry
