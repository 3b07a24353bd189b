#pragma once
// Exactly-once writes: a client that may send a write again (after a lost reply, a
// restart, a retry) names it with an Idempotency-Key header.
#include "http.h"

namespace vura::server {

// What a key stands for besides its request's method, path and query.
enum class KeyScope {
    // The body is the write (a sale, a movement, a count, a cancellation): its lines are
    // fixed when the till records it, so another body under the key is another write.
    WholeBody,
    // The client rebuilds the body when it sends again (an update made from a fresh read,
    // a record stamped with the moment it is sent): the body may differ for one write.
    Rebuilt,
};

// Wraps a write handler. Without the header the handler runs as always. With it, the
// key is looked up for the calling user before anything else: a key already applied is
// answered with the stored reply (header "Idempotent-Replayed: true") and changes
// nothing; otherwise the handler runs, and when it answers 2xx its reply is stored with
// the key in the same transaction as its writes. A key applied with another request is
// 422; under KeyScope::WholeBody so is one applied with another body (reply
// {"statusCode": 100}), and nothing is written. Refusals are not remembered, so a
// corrected retry with the same key is applied. Keys are kept at least a week.
Handler idempotent(Handler handler, KeyScope scope = KeyScope::WholeBody);

namespace idempotency {
// How long an applied key is remembered (seconds).
inline constexpr qint64 kKeepSeconds = 8 * 24 * 3600;
} // namespace idempotency

} // namespace vura::server
