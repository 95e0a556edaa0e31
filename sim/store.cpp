// SPDX-License-Identifier: Apache-2.0
#include "sim/store.h"

#include <algorithm>

#include "sim/sensor.h"

namespace fpmsim {

using namespace wire::result;

// Keeps a module's users in a map ordered by ID, each with fixed template slots, and a blacklist
// beside them. templates_ must equal the number of filled slots over all users, so each path that
// fills or empties slots adjusts it. Additions pass room_for first, and a user left without
// templates is erased. Matching compares the finger decoded when a template is built, not the
// template's bytes.
StoredTemplate StoredTemplate::of(Bytes data) {
    StoredTemplate t;
    if (const auto info = sensor::decode_template(data)) t.finger = info->finger;
    // The sum is taken before the bytes are moved out of data on the next line.
    t.tag = wire::sum16(data);
    t.data = std::move(data);
    return t;
}

std::size_t User::template_count() const {
    return static_cast<std::size_t>(
        std::count_if(slots.begin(), slots.end(), [](const auto& s) { return s.has_value(); }));
}

std::optional<unsigned> User::free_slot() const {
    // The lowest gap is reused: with slots 0, 1 and 2 filled and 1 removed, the next template goes
    // to 1.
    for (unsigned i = 0; i < kMaxTemplates; ++i)
        if (!slots[i]) return i;
    return std::nullopt;
}

User* Store::find(std::uint32_t id) {
    auto it = users_.find(id);
    return it == users_.end() ? nullptr : &it->second;
}

const User* Store::find(std::uint32_t id) const {
    auto it = users_.find(id);
    return it == users_.end() ? nullptr : &it->second;
}

std::uint8_t Store::room_for(std::uint32_t id, std::size_t count) const {
    const User* u = find(id);
    // The user's limit is tested before the store's, so a user with ten templates gets
    // kFingerLimit even when the store is full. An unknown user counts as holding none; 8 held
    // plus 3 more is 11 and is refused.
    if ((u ? u->template_count() : 0) + count > User::kMaxTemplates) return kFingerLimit;
    if (templates_ + count > capacity_) return kMemoryFull;
    return kSuccess;
}

std::uint8_t Store::add(std::uint32_t id, StoredTemplate t, unsigned* slot) {
    // Checked before users_[id], which creates the user: a refused add leaves no empty user
    // behind. It also guarantees the free slot dereferenced below.
    if (const std::uint8_t r = room_for(id, 1); r != kSuccess) return r;
    User& u = users_[id];
    u.id = id;
    const unsigned s = *u.free_slot();
    u.slots[s] = std::move(t);
    ++templates_;
    if (slot) *slot = s;
    return kSuccess;
}

bool Store::remove_user(std::uint32_t id) {
    auto it = users_.find(id);
    if (it == users_.end()) return false;
    templates_ -= it->second.template_count();
    users_.erase(it);
    return true;
}

bool Store::remove_template(std::uint32_t id, unsigned slot) {
    User* u = find(id);
    if (!u || slot >= User::kMaxTemplates || !u->slots[slot]) return false;
    u->slots[slot].reset();
    --templates_;
    // Erasing the user drops its access rules too, and u is invalid from here on.
    if (u->template_count() == 0) users_.erase(id);
    return true;
}

std::pair<std::size_t, std::size_t> Store::remove_range(std::uint32_t first, std::uint32_t last) {
    // With the ends reversed, the loop below could start past its end and never meet it.
    if (first > last) return {0, 0};
    auto from = users_.lower_bound(first);
    // upper_bound makes the last ID inclusive: of users 1, 3, 5 and 8, the range 3 to 5 removes 3
    // and 5.
    auto to = users_.upper_bound(last);
    std::size_t n = 0, t = 0;
    for (auto it = from; it != to; ++it, ++n) t += it->second.template_count();
    users_.erase(from, to);
    templates_ -= t;
    return {n, t};
}

void Store::clear() {
    // The blacklist is kept.
    users_.clear();
    templates_ = 0;
}

std::uint8_t Store::enroll_finger(std::uint32_t user, std::uint32_t finger, std::size_t count,
                                  std::size_t template_size) {
    // Room for the whole count is checked up front, so either all templates are stored or none,
    // and the results of add need no check.
    if (const std::uint8_t r = room_for(user, count); r != kSuccess) return r;
    for (std::size_t i = 0; i < count; ++i)
        add(user, StoredTemplate::of(sensor::make_template(finger, 0, template_size)));
    return kSuccess;
}

void Store::seed(std::uint32_t n, std::size_t template_size) {
    // Stops at the first refusal: an empty store with capacity 2000 and n of 3000 ends with users
    // 1 to 2000.
    for (std::uint32_t k = 1; k <= n; ++k)
        if (enroll_finger(k, k, 1, template_size) != kSuccess) break;
    if (User* admin = find(1)) admin->admin_level = 3;
}

std::size_t Store::fix_provisional() {
    std::size_t n = 0;
    for (auto& [id, u] : users_)
        for (auto& s : u.slots)
            if (s && s->provisional) s->provisional = false, ++n;
    return n;
}

std::size_t Store::drop_provisional() {
    std::size_t n = 0;
    for (auto it = users_.begin(); it != users_.end();) {
        for (auto& s : it->second.slots)
            if (s && s->provisional) s.reset(), ++n;
        // erase returns the next user, which keeps the walk valid. The count comes from the slots,
        // so templates_ can be lowered once after the loop.
        it = it->second.template_count() == 0 ? users_.erase(it) : std::next(it);
    }
    templates_ -= n;
    return n;
}

std::optional<std::uint32_t> Store::lowest_free_id() const {
    std::uint32_t want = 1;
    // Walks while the IDs run on without a gap: users 1, 2 and 4 give 3. A user with ID 0 is
    // skipped.
    for (auto it = users_.lower_bound(1); it != users_.end() && it->first == want; ++it) {
        // Another step would wrap to 0, so with every ID from 1 up taken there is no answer.
        if (want == 0xFFFFFFFFu) return std::nullopt;
        ++want;
    }
    return want;
}

std::optional<Store::Match> Store::identify(std::uint32_t finger) const {
    for (const auto& [id, u] : users_)
        for (unsigned s = 0; s < User::kMaxTemplates; ++s)
            if (u.slots[s] && u.slots[s]->finger == finger) return Match{id, s, u.slots[s]->duress};
    return std::nullopt;
}

std::optional<Store::Match> Store::verify(std::uint32_t user, std::uint32_t finger) const {
    const User* u = find(user);
    if (!u) return std::nullopt;
    for (unsigned s = 0; s < User::kMaxTemplates; ++s)
        if (u->slots[s] && u->slots[s]->finger == finger) return Match{user, s, u->slots[s]->duress};
    return std::nullopt;
}

std::uint32_t Store::max_finger() const {
    std::uint32_t m = 0;
    for (const auto& [id, u] : users_)
        for (const auto& s : u.slots)
            if (s && s->finger) m = std::max(m, *s->finger);
    return m;
}

std::optional<std::uint32_t> Store::nth_finger(std::size_t n) const {
    std::vector<std::uint32_t> all;
    for (const auto& [id, u] : users_)
        for (const auto& s : u.slots)
            if (s && s->finger && !s->duress) all.push_back(*s->finger);
    if (all.empty()) return std::nullopt;
    // The index wraps, so a caller can keep counting up: with 3 fingers listed, n of 4 gives the
    // one at index 1.
    return all[n % all.size()];
}

std::optional<std::uint32_t> Store::finger_of(std::uint32_t user) const {
    const User* u = find(user);
    if (!u) return std::nullopt;
    for (const auto& s : u->slots)
        if (s && s->finger && !s->duress) return s->finger;
    return std::nullopt;
}

std::optional<std::uint32_t> Store::admin_finger(bool for_delete) const {
    for (const auto& [id, u] : users_)
        if (for_delete ? u.may_delete() : u.may_enroll())
            if (auto f = finger_of(id)) return f;
    return std::nullopt;
}

bool Store::blacklisted(std::uint32_t id) const {
    return std::find(blacklist_.begin(), blacklist_.end(), id) != blacklist_.end();
}

std::uint8_t Store::blacklist_add(std::uint32_t id) {
    // An ID already listed succeeds even when the list is full, and is not added twice, so
    // blacklist_remove need erase only one entry.
    if (blacklisted(id)) return kSuccess;
    if (blacklist_.size() >= kMaxBlacklist) return kMemoryFull;
    blacklist_.push_back(id);
    return kSuccess;
}

bool Store::blacklist_remove(std::uint32_t id) {
    auto it = std::find(blacklist_.begin(), blacklist_.end(), id);
    if (it == blacklist_.end()) return false;
    blacklist_.erase(it);
    return true;
}

}  // namespace fpmsim
