// A non-throwing JSON parse that keeps repeated object members, so readers can refuse them.
#include "app/records/json_parse.h"

#include <string>
#include <utility>
#include <vector>

namespace quendry {
namespace {

// Deeper than any record the page sends by far; it bounds the recursion of copying and writing
// a parsed value, which a hostile nesting of arrays would otherwise overflow.
constexpr std::size_t kMaxDepth = 256;

// Builds the value as written. A plain DOM parse inserts an object member through the map,
// which silently keeps one of two equal names; here every member is appended to the ordered
// map's underlying vector instead.
class KeepingBuilder final : public nlohmann::json_sax<OrderedJson> {
 public:
  explicit KeepingBuilder(OrderedJson& root) : root_(root) {}

  const std::string& error() const { return error_; }

  bool null() override { return put(OrderedJson(nullptr)) != nullptr; }
  bool boolean(bool val) override { return put(OrderedJson(val)) != nullptr; }
  bool number_integer(number_integer_t val) override { return put(OrderedJson(val)) != nullptr; }
  bool number_unsigned(number_unsigned_t val) override { return put(OrderedJson(val)) != nullptr; }
  bool number_float(number_float_t val, const string_t&) override {
    return put(OrderedJson(val)) != nullptr;
  }
  bool string(string_t& val) override { return put(OrderedJson(std::move(val))) != nullptr; }
  bool binary(binary_t&) override {
    error_ = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) override { return open(OrderedJson::object()); }
  bool key(string_t& val) override {
    key_ = std::move(val);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(OrderedJson::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

 private:
  bool open(OrderedJson container) {
    if (stack_.size() >= kMaxDepth) {
      error_ = "JSON nesting deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    OrderedJson* slot = put(std::move(container));
    stack_.push_back(slot);
    return true;
  }

  // Places a value in the innermost open container (or as the root) and answers its address.
  // Only the innermost container grows while it is open, so the addresses on the stack stay put.
  OrderedJson* put(OrderedJson value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    OrderedJson& top = *stack_.back();
    if (top.is_array()) {
      auto& items = top.get_ref<OrderedJson::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    auto& members = top.get_ref<OrderedJson::object_t&>();
    members.OrderedJson::object_t::Container::emplace_back(std::move(key_), std::move(value));
    return &members.OrderedJson::object_t::Container::back().second;
  }

  OrderedJson& root_;
  std::vector<OrderedJson*> stack_;
  std::string key_;
  std::string error_;
};

}  // namespace

ArgResult<OrderedJson> parse_json_text(std::string_view text) {
  OrderedJson root;
  KeepingBuilder builder(root);
  bool ok = false;
  try {
    ok = OrderedJson::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& ex) {  // the parser reports through the handler; belt and braces
    return err(ArgError{ex.what()});
  }
  if (!ok) return err(ArgError{builder.error().empty() ? "invalid JSON" : builder.error()});
  return root;
}

const OrderedJson* find_member(const OrderedJson& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  for (const auto& [name, member] : value.get_ref<const OrderedJson::object_t&>()) {
    if (name == key) return &member;
  }
  return nullptr;
}

}  // namespace quendry
