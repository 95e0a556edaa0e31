/* SPDX-License-Identifier: Apache-2.0 */
// The module's template store: users with up to ten templates each (fixed slots, the sub-IDs 0 to 9),
// their access rules, and the blacklist. The store lives in the module's non-volatile memory: it
// survives a power cycle, all but its provisional templates. ScanState is what the module keeps
// only while it has power (the first half of a two-command enrolment, its last scan).
//
// Not thread-safe; owned by one Module.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/wire.h"

namespace fpmsim {

struct StoredTemplate {
    Bytes data;
    std::optional<std::uint32_t> finger;  // the finger it stems from (nullopt: it matches nothing)
    bool provisional = false;             // enrolled with provisional enrol on, not yet fixed
    bool duress = false;                  // a duress finger of its user
    std::uint16_t tag = 0;                // 16-bit byte sum of the data

    // The 4-bit template attribute of the user list: bit 0 provisional, bit 1 duress.
    std::uint8_t attribute() const { return static_cast<std::uint8_t>((provisional ? 1 : 0) | (duress ? 2 : 0)); }
    // A template of the given bytes (decoded here once).
    static StoredTemplate of(Bytes data);
};

struct User {
    static constexpr std::size_t kMaxTemplates = 10;

    std::uint32_t id = 0;
    std::array<std::optional<StoredTemplate>, kMaxTemplates> slots;
    std::uint8_t admin_level = 0;     // 0 none, 1 enrol, 2 delete, 3 all
    std::uint8_t security_level = 0;  // 0 default, 1 to 13
    std::uint8_t auth_type = 0;       // 0 fingerprint, 1 bypass, 2, 3 reject
    std::uint8_t entrance_limit = 0;  // 0 no limit, 1 to 7
    unsigned entrances = 0;           // accepted identifications and verifications since the limit was set

    std::size_t template_count() const;
    std::optional<unsigned> free_slot() const;
    bool may_enroll() const { return admin_level == 1 || admin_level == 3; }
    bool may_delete() const { return admin_level == 2 || admin_level == 3; }
};

class Store {
public:
    static constexpr std::size_t kMaxBlacklist = 1024;

    explicit Store(std::size_t capacity = 2000) : capacity_(capacity) {}

    std::size_t capacity() const { return capacity_; }
    std::size_t templates() const { return templates_; }
    std::size_t free() const { return capacity_ > templates_ ? capacity_ - templates_ : 0; }
    const std::map<std::uint32_t, User>& users() const { return users_; }
    User* find(std::uint32_t id);
    const User* find(std::uint32_t id) const;
    // Every user in ID order, for changing rules (not templates).
    template <class F>
    void for_each_user(F&& f) {
        for (auto& [id, u] : users_) f(u);
    }

    // Adds a template to user `id` (created when absent) in its lowest free slot. Returns the
    // result byte: 0x61, 0x6D (store full) or 0x72 (the user holds ten templates already).
    std::uint8_t add(std::uint32_t id, StoredTemplate t, unsigned* slot = nullptr);
    // Whether `count` more templates fit for user `id`: 0x61, 0x6D or 0x72.
    std::uint8_t room_for(std::uint32_t id, std::size_t count) const;
    bool remove_user(std::uint32_t id);
    bool remove_template(std::uint32_t id, unsigned slot);  // the user goes with its last template
    // Removes the users first..last; returns {users, templates} removed.
    std::pair<std::size_t, std::size_t> remove_range(std::uint32_t first, std::uint32_t last);
    void clear();
    // Enrols `count` templates of `finger` (made without a scan) for `user`: 0x61, 0x6D or 0x72.
    std::uint8_t enroll_finger(std::uint32_t user, std::uint32_t finger, std::size_t count, std::size_t template_size);
    // Users 1 to n, user k with one template of finger k; user 1 an administrator of level 3.
    void seed(std::uint32_t n, std::size_t template_size);
    std::size_t fix_provisional();
    std::size_t drop_provisional();

    // The lowest user ID from 1 on that no user holds.
    std::optional<std::uint32_t> lowest_free_id() const;

    struct Match {
        std::uint32_t user = 0;
        unsigned slot = 0;
        bool duress = false;
    };
    // The template of `finger` with the lowest user ID (then slot), if any.
    std::optional<Match> identify(std::uint32_t finger) const;
    // The slot of one of the user's templates that stems from `finger`.
    std::optional<Match> verify(std::uint32_t user, std::uint32_t finger) const;
    // The highest finger ID any template stems from (0 when none).
    std::uint32_t max_finger() const;
    // Finger of the template number `n` (counted over all users, duress templates left out), for
    // the demo's "an enrolled finger".
    std::optional<std::uint32_t> nth_finger(std::size_t n) const;
    std::optional<std::uint32_t> finger_of(std::uint32_t user) const;
    // The first finger of a user who may enrol (or delete) others.
    std::optional<std::uint32_t> admin_finger(bool for_delete) const;

    const std::vector<std::uint32_t>& blacklist() const { return blacklist_; }
    bool blacklisted(std::uint32_t id) const;
    std::uint8_t blacklist_add(std::uint32_t id);  // 0x61, or 0x6D when the list is full
    bool blacklist_remove(std::uint32_t id);
    void blacklist_clear() { blacklist_.clear(); }

private:
    std::size_t capacity_;
    std::size_t templates_ = 0;
    std::map<std::uint32_t, User> users_;
    std::vector<std::uint32_t> blacklist_;  // in the order added
};

// What the module knows only while it has power.
struct ScanState {
    // The first scan of a two-command enrolment (enrol modes 0x32 and 0x42), waiting for its second.
    struct EnrollHalf {
        std::uint32_t requested = 0;  // the ID of the request (0 with automatic IDs)
        std::uint32_t id = 0;         // the ID it will be stored under
        std::uint8_t option = 0;
        std::uint32_t mode = 0;
        std::uint32_t finger = 0;
        std::uint32_t scan = 0;
    };
    std::optional<EnrollHalf> enroll;
    struct Scan {
        std::uint32_t finger = 0;
        std::uint32_t scan = 0;
    };
    std::optional<Scan> last;      // the last finger scanned (its image is what "read image" sends)
    std::uint32_t scans = 0;       // scans since power-up: the per-scan variation
    std::uint32_t next_fresh = 0;  // the demo's next fresh finger
    std::size_t demo_turn = 0;     // the demo's next enrolled finger
};

}  // namespace fpmsim
