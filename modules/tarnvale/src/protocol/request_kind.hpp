// The kinds of client request, each with the names it has on the wire: kRequestKinds is their
// one table. Other tables keyed by the kind (the server's handlers) keep its order, which
// in_kind_order() checks at compile time.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace tarnvale::protocol {

enum class RequestKind { get_schema, get_value, subscribe_value, unsubscribe_value };

struct RequestKindNames {
  RequestKind kind;
  // The request's "type".
  std::string_view type;
  // The "type" of its reply.
  std::string_view reply_type;
};

// One entry per kind, at the kind's index.
inline constexpr RequestKindNames kRequestKinds[] = {
    {RequestKind::get_schema, "GetSchema", "GetSchemaResponse"},
    {RequestKind::get_value, "GetValue", "GetValueResponse"},
    {RequestKind::subscribe_value, "SubscribeValue", "SubscribeValueResponse"},
    {RequestKind::unsubscribe_value, "UnsubscribeValue", "UnsubscribeValueResponse"},
};

inline constexpr std::size_t kRequestKindCount = std::size(kRequestKinds);

// True when `table` has one entry per kind, each at its kind's index (entries name their kind
// in a member `kind`), so that it can be indexed by kind_index().
template <typename Entry, std::size_t N>
constexpr bool in_kind_order(const Entry (&table)[N]) {
  if (N != kRequestKindCount) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(table[i].kind) != i) return false;
  }
  return true;
}

static_assert(in_kind_order(kRequestKinds));
static_assert(kRequestKindCount == static_cast<std::size_t>(RequestKind::unsubscribe_value) + 1,
              "every kind has its names");

constexpr std::size_t kind_index(RequestKind kind) { return static_cast<std::size_t>(kind); }

constexpr const RequestKindNames& names_of(RequestKind kind) { return kRequestKinds[kind_index(kind)]; }

}  // namespace tarnvale::protocol
