// SPDX-License-Identifier: Apache-2.0
#include "sim/module.h"

#include <algorithm>

#include "sim/line.h"
#include "sim/params.h"

namespace fpmsim {

using namespace wire::result;

namespace {
// Larger announcements are refused rather than buffered.
constexpr std::size_t kMaxBlock = 16u << 20;
// Stands in when a caller of send_data_packets() passes a chunk size of 0.
constexpr std::size_t kDefaultChunk = 4096;

// The port of the commands a module runs by itself: no host reads their answers.
class LocalPort : public Port {
public:
    int line_baud() const override { return 0; }
    void send(Bytes, TimePoint, int) override {}
    void hang_up() override {}
};

// The three bytes repeat from the start, so n = 4 gives 00 FF 0A 00.
Bytes default_noise(std::uint32_t n) {
    static constexpr std::uint8_t kPattern[] = {0x00, 0xFF, 0x0A};
    Bytes b(n);
    for (std::uint32_t i = 0; i < n; ++i) b[i] = kPattern[i % 3];
    return b;
}
}  // namespace

// ---- faults ----------------------------------------------------------------------------------

Fault Fault::noise(std::uint32_t n, std::uint32_t count) { return Fault{Kind::Noise, n, count, default_noise(n)}; }
Fault Fault::noise_bytes(Bytes bytes, std::uint32_t count) {
    const auto n = static_cast<std::uint32_t>(bytes.size());
    return Fault{Kind::Noise, n, count, std::move(bytes)};
}
Fault Fault::corrupt_checksum(std::uint32_t count) { return Fault{Kind::CorruptChecksum, 0, count, {}}; }
Fault Fault::drop_answer(std::uint32_t count) { return Fault{Kind::DropAnswer, 0, count, {}}; }
Fault Fault::nak_data_packet(std::uint32_t index) { return Fault{Kind::NakDataPacket, index, 1, {}}; }
Fault Fault::corrupt_data(std::uint32_t index) { return Fault{Kind::CorruptData, index, 1, {}}; }
Fault Fault::close_after(std::uint32_t bytes) { return Fault{Kind::CloseAfter, bytes, 1, {}}; }

// ---- registry --------------------------------------------------------------------------------

void Registry::add(std::uint8_t command, Handler handler, bool allowed_when_locked) {
    // Adding a code that is already registered replaces its handler and its lock permission.
    entries_[command] = Entry{std::move(handler), allowed_when_locked};
}
void Registry::remove(std::uint8_t command) { entries_.erase(command); }
// Null means the command is unknown, which start() turns into kUnsupported.
const Registry::Entry* Registry::find(std::uint8_t command) const {
    auto it = entries_.find(command);
    return it == entries_.end() ? nullptr : &it->second;
}

// A group added later would win if two groups registered the same code, because add() overwrites.
Registry default_registry() {
    Registry r;
    add_parameter_commands(r);
    add_discovery_commands(r);
    add_maintenance_commands(r);
    add_link_commands(r);
    add_enroll_commands(r);
    add_match_commands(r);
    add_template_commands(r);
    add_user_commands(r);
    add_image_commands(r);
    add_io_commands(r);
    add_gpio_commands(r);
    add_wiegand_commands(r);
    add_log_commands(r);
    add_card_commands(r);
    add_memory_commands(r);
    return r;
}

// ---- exchange --------------------------------------------------------------------------------

Exchange::Exchange(Module& m, Port& port, const wire::Packet& request) : module_(m), port_(port), request_(request) {}

// Can be called more than once in an exchange, for example a scan success followed by the verdict.
// It does not end the exchange; after_handler() does that once nothing is pending. The module ID
// is left 0 here because send_packet() fills it in.
void Exchange::answer(std::uint8_t result, std::uint32_t param, std::uint32_t size) {
    module_.send_packet(port_, wire::Packet{0, request_.command, param, size, result});
    io::after_answer(module_, request_.command, result);
}

void Exchange::scan_success() {
    // A parameter that is missing or unsupported counts as 0x30, which sends nothing.
    if (module_.parameter(params::kSendScanSuccess).value_or(0x30) == 0x31) answer(kScanSuccess);
}

// The 3 is the offset of the byte that a checksum fault changes in this answer.
void Exchange::send_id_answer() { module_.send_answer_bytes(port_, wire::id_answer(module_.module_id()), 3); }

// Call answer() first when the host expects one: the block goes out without the response delay and
// bypasses the drop, noise and checksum faults that apply to answers.
void Exchange::send_raw_block(const Bytes& data) {
    module_.begin_transfer_out();
    Bytes b = data;
    // A corrupted block ends in a wrong end byte, which the host's end-byte check catches.
    b.push_back(module_.corrupt_out_ ? 0x0D : wire::kEnd);
    // Cleared so that the corruption spoils this block and not a later transfer.
    module_.corrupt_out_.reset();
    module_.send_transfer_bytes(port_, std::move(b));
}

// Returns at once; `done` runs later from take_data(), or from tick() on a timeout. Any wait
// already in pending_ is overwritten without its callback being called.
void Exchange::receive_raw_block(std::size_t n, RawDone done) {
    Module& m = module_;
    m.pending_ = {};
    m.pending_.wait = Module::Wait::RawBlock;
    m.pending_.port = &port_;
    m.pending_.need = n + 1;  // the data, then the end byte
    // The reservation stops at 1 MiB, so a large announced size costs memory only as its bytes
    // really arrive.
    m.pending_.buf.reserve(std::min(n + 1, std::size_t{1} << 20));
    m.pending_.deadline = m.now_ + std::chrono::milliseconds(m.config_.data_timeout_ms);
    m.pending_.raw_done = std::move(done);
    // Comes last because it writes the refusal index into pending_ and may drop the whole exchange
    // at once.
    m.begin_transfer_in();
}

void Exchange::receive_data_packets(std::size_t total, DataInDone done) {
    Module& m = module_;
    // With nothing to receive, `done` runs before this function returns, and no wait is set up.
    if (total == 0) {
        Bytes none;
        done(*this, true, none);
        return;
    }
    m.pending_ = {};
    m.pending_.wait = Module::Wait::DataHeader;
    m.pending_.port = &port_;
    m.pending_.total = total;
    m.pending_.deadline = m.now_ + std::chrono::milliseconds(m.config_.data_timeout_ms);
    m.pending_.in_done = std::move(done);
    m.begin_transfer_in();
}

void Exchange::send_data_packets(Bytes data, std::size_t chunk, DataOutDone done) {
    Module& m = module_;
    // The chunk size must be nonzero before the division below.
    if (chunk == 0) chunk = kDefaultChunk;
    if (data.empty()) {
        done(*this, true);
        return;
    }
    // Rounds up: 10000 bytes in chunks of 4096 give (10000 + 4095) / 4096 = 3 packets.
    const std::size_t count = (data.size() + chunk - 1) / chunk;
    // The count shares a 32-bit field with the chunk index, 16 bits each, so a longer series
    // cannot be announced.
    if (count > 0xFFFF) {
        done(*this, false);
        return;
    }
    m.pending_ = {};
    m.pending_.wait = Module::Wait::DataAck;
    m.pending_.port = &port_;
    m.pending_.data = std::move(data);
    m.pending_.chunk = chunk;
    m.pending_.count = static_cast<std::uint32_t>(count);
    m.pending_.out_done = std::move(done);
    // Must precede the first chunk, which already consults the cut and corruption settings loaded
    // here.
    m.begin_transfer_out();
    m.send_next_chunk();
}

void Exchange::wait_for_finger(FingerDone done, std::function<Finger()> demo) {
    Module& m = module_;
    // A finger already on the sensor is used up: it is cleared before `done` runs, so a command
    // that scans twice needs a second finger. In this case `done` runs inside the call.
    if (m.sensor_) {
        const Finger f = *m.sensor_;
        m.sensor_.reset();
        done(*this, f);
        return;
    }
    m.pending_ = {};
    m.pending_.wait = Module::Wait::Finger;
    m.pending_.port = &port_;
    m.pending_.finger_done = std::move(done);
    // Parameter 0x62: "0" waits without limit, "0" + n waits n seconds.
    std::uint32_t t = m.parameter(params::kTimeout).value_or(0x3A);
    // Values 0x30 to 0x44 mean 0 to 20 seconds; anything else falls back to 0x3A, 10 seconds. At
    // 0x30 no deadline is set, and the wait ends by a finger, a cancel, a closed port or loss of
    // power.
    if (t < 0x30 || t > 0x44) t = 0x3A;
    if (t > 0x30) m.pending_.deadline = m.now_ + std::chrono::seconds(t - 0x30);
    // Unless the policy is manual, tick() supplies a finger at this time. If the deadline has
    // passed too when tick() runs, the finger wins, because it is checked first.
    if (m.line_ && m.line_->finger_policy.kind != FingerPolicy::Kind::Manual)
        m.pending_.auto_finger = m.now_ + std::chrono::milliseconds(m.line_->finger_policy.delay_ms);
    m.pending_.demo_finger = std::move(demo);
}

// The pending timer keeps the exchange open, so other commands for this module are answered busy,
// apart from a cancel, which ends it.
void Exchange::after(std::chrono::milliseconds delay, TimerDone done) {
    Module& m = module_;
    m.pending_ = {};
    m.pending_.wait = Module::Wait::Timer;
    m.pending_.port = &port_;
    m.pending_.deadline = m.now_ + delay;
    m.pending_.timer_done = std::move(done);
}

// ---- module ----------------------------------------------------------------------------------

Module::Module(std::size_t index, const ModuleConfig& config, Line* line)
    : index_(index), config_(config), line_(line), registry_(default_registry()), store_(config.capacity) {
    local_port_ = std::make_unique<LocalPort>();
    peripherals_.log = EventLog(config_.log_capacity, config_.log_cache_capacity);
    saved_ = params::defaults(config_);
    if (!config_.extended_data)
        for (std::uint8_t c : {0x80, 0x81, 0x82, 0x83, 0x84, 0x86, 0x87, 0x89}) registry_.remove(c);
    store_.seed(config_.users, saved_[params::kTemplateSize]);
    unsupported_ = params::default_unsupported(config_);
    locked_ = config_.locked;
    password_ = config_.password;
    params_ = saved_;
    io_ = IoState::defaults(io::hardware(*this));
    // The log takes the events the I/O side raises by itself (inputs, Wiegand cards). The outcomes of host
    // commands are logged, with their user, where the commands end; power-ups are not logged.
    io_.on_event = [this](std::uint8_t code, std::uint8_t source) {
        if (source != io::kSourceModule) log_event(code, source, 0);
    };
    power_on();
}

// Drops the running command without calling its callback or answering. The saved parameters, the
// armed faults and a finger resting on the sensor survive.
void Module::power_off() {
    powered_ = false;
    // The feed functions compare this number before and after running a command; a change tells
    // them to abandon the rest of their input, which belongs to the earlier power cycle.
    ++epoch_;
    pending_ = {};
    active_.reset();
    rx_.clear();
    out_cut_.reset();
    in_cut_.reset();
    corrupt_out_.reset();
    reboot_pending_ = off_pending_ = false;
}

// Power-up: the saved parameters come back, the UART runs at the saved host rate, and the challenge
// code starts from its initial value. The lock state and the password are non-volatile.
void Module::power_on() {
    // A second call while powered would otherwise discard unsaved parameters.
    if (powered_) return;
    params_ = saved_;
    // baud_of() gives 0 for a code with no rate, and 115200 is used then.
    const int baud = params::baud_of(params_[params::kHostBaud]);
    line_baud_ = baud ? baud : 115200;
    challenge_ = config_.challenge;
    // Provisional templates and what the module knew of its scans live in volatile memory.
    store_.drop_provisional();
    scan_state_ = {};
    io_.power_up();
    // The bootloader greets the host on a later power-on (the first is the simulator's start).
    if (power_ups_ > 0 && config_.bootloader_window_ms > 0)
        peripherals_.bootloader.arm(Clock::now() + std::chrono::milliseconds(config_.bootloader_window_ms));
    powered_ = true;
    // Counted after the bootloader test above, which relies on the count still being 0 at the
    // first start.
    ++power_ups_;
    io::raise(*this, io::kEventSystemStarted, io::kGpioEventPowerOn);
}

void Module::log_event(std::uint8_t event, std::uint8_t source, std::uint32_t user) {
    peripherals_.log.record(event, source, user, peripherals_.clock.now(now_));
}

bool Module::supports(std::uint8_t id) const { return params::known(id) && !unsupported_.count(id); }

// Empty for an unknown or unsupported ID. The two counts are computed from the store on each call,
// so they follow enrolments and deletions without being written to params_.
std::optional<std::uint32_t> Module::parameter(std::uint8_t id) const {
    if (!supports(id)) return std::nullopt;
    // The counts of the template store.
    if (id == params::kEnrolled) return static_cast<std::uint32_t>(store_.templates());
    if (id == params::kFree) return static_cast<std::uint32_t>(store_.free());
    auto it = params_.find(id);
    return it == params_.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
}

// A changed host baud rate takes effect on the line here, not when the parameter is set. An answer
// sent before this call goes out at the old rate, one sent after it at the new rate.
void Module::save_parameters() {
    saved_ = params_;
    const int baud = params::baud_of(params_[params::kHostBaud]);
    if (baud) line_baud_ = baud;
}

// Reads the live parameters, as do network() and ascii() below, so a handler that changes one of
// them alters the framing of its own later answers.
std::uint16_t Module::module_id() const {
    auto it = params_.find(params::kModuleId);
    return it == params_.end() ? 0 : static_cast<std::uint16_t>(it->second);
}

bool Module::network() const {
    auto it = params_.find(params::kNetworkMode);
    // Any value other than 0x30 counts as network mode, whereas ASCII mode needs exactly 0x31.
    return it != params_.end() && it->second != 0x30;
}

bool Module::ascii() const {
    auto it = params_.find(params::kAscii);
    return it != params_.end() && it->second == 0x31;
}

// Arms a fault for later traffic. Noise, checksum and drop faults count down per answer; the other
// three are picked up by the next transfer that begins. Injecting the same kind again replaces the
// earlier setting, while different kinds can be armed together.
void Module::inject(const Fault& f) {
    switch (f.kind) {
    case Fault::Kind::Noise:
        faults_.noise = f.count;
        faults_.noise_bytes = f.bytes.empty() ? default_noise(f.value) : f.bytes;
        break;
    case Fault::Kind::CorruptChecksum: faults_.corrupt = f.count; break;
    case Fault::Kind::DropAnswer: faults_.drop = f.count; break;
    case Fault::Kind::NakDataPacket: faults_.nak_packet = f.value; break;
    case Fault::Kind::CorruptData: faults_.corrupt_data = f.value; break;
    case Fault::Kind::CloseAfter: faults_.close_after = f.value; break;
    }
}

void Module::clear_faults() { faults_ = {}; }

// Gives the finger to a waiting command, or leaves it on the sensor for the next
// wait_for_finger(). A finger that ends a wait is not stored, so it cannot serve twice.
void Module::present_finger(const Finger& f, TimePoint now) {
    now_ = now;
    if (powered_ && pending_.wait == Wait::Finger) {
        // The callback is moved out before pending_ is cleared, since clearing would destroy it.
        auto done = std::move(pending_.finger_done);
        pending_ = {};
        run_continuation([&](Exchange& x) { done(x, f); });
        return;
    }
    sensor_ = f;
}

ModuleState Module::state() const {
    ModuleState s;
    s.index = index_;
    s.powered = powered_;
    s.locked = locked_;
    s.module_id = module_id();
    auto nm = params_.find(params::kNetworkMode);
    // The stored value is a character code, so 0x31 is reported as mode 1; a missing parameter
    // gives 0.
    s.network_mode = nm == params_.end() ? 0 : static_cast<int>(nm->second) - 0x30;
    s.ascii = ascii();
    s.baud = line_baud_;
    auto fw = params_.find(params::kFirmware);
    const std::uint32_t fwv = fw == params_.end() ? 0 : fw->second;
    s.firmware = firmware_text(fwv);
    const FirmwareInfo info = decode_firmware(fwv);
    s.module_type = info.module_type;
    s.version = info.version;
    s.sensor_type = info.sensor_type;
    s.parameters = params_;
    s.saved_parameters = saved_;
    s.unsupported = unsupported_;
    s.password = password_;
    s.challenge = challenge_;
    s.finger = sensor_;
    if (active_) s.busy = active_->command();
    s.waiting_for_finger = pending_.wait == Wait::Finger;
    s.requests = requests_;
    s.power_ups = power_ups_;
    s.last_data = last_data_;
    // params_ and saved_ do not follow the store's counts, so both copies receive the current ones
    // here.
    for (auto* p : {&s.parameters, &s.saved_parameters}) {
        (*p)[params::kEnrolled] = static_cast<std::uint32_t>(store_.templates());
        (*p)[params::kFree] = static_cast<std::uint32_t>(store_.free());
    }
    s.users = store_.users().size();
    s.templates = store_.templates();
    s.blacklisted = store_.blacklist().size();
    s.io_hardware = io::hardware(*this);
    s.io = io_;
    return s;
}

// Each port has its own framing buffers, so interleaved bytes from two hosts do not mix. The -1
// means that no first hex digit is waiting. Fetch the reference again after running a command,
// because power_off() empties the list.
Module::Rx& Module::rx_for(Port& port) {
    for (auto& r : rx_)
        if (r.port == &port) return r;
    rx_.push_back(Rx{&port, {}, {}, -1});
    return rx_.back();
}

void Module::port_closed(Port& port) {
    std::erase_if(rx_, [&](const Rx& r) { return r.port == &port; });
    // The command is abandoned without its callback, since its answers would go to a port that is
    // gone.
    if (pending_.port == &port || (active_ && &active_->port() == &port)) {
        pending_ = {};
        active_.reset();
    }
}

// Waiting for a data header is not data mode: the header is an ordinary packet and has to pass
// through the packet window.
bool Module::data_mode(const Port& port) const {
    return pending_.port == &port && (pending_.wait == Wait::RawBlock || pending_.wait == Wait::DataChunk);
}

// ---- input -----------------------------------------------------------------------------------

void Module::receive(Port& port, std::span<const std::uint8_t> bytes, TimePoint now) {
    now_ = now;
    if (!powered_ || bytes.empty()) return;
    // A rate of 0 marks a port without a baud rate; it skips both the bootloader and the mismatch
    // check below.
    const int host = port.line_baud();
    // The bootloader speaks on the serial line at 115200 baud only.
    if (host == 115200) {
        // The bootloader may take a leading part of the input. What it leaves over continues to
        // the normal framing below.
        const std::size_t used = peripherals_.bootloader.take(
            port, bytes, now, [this](Port& p, Bytes b) { p.send(std::move(b), now_, pace_baud()); },
            [this](Bytes image) {
                peripherals_.firmware_image = std::move(image);
                ++peripherals_.firmware_installs;
            });
        bytes = bytes.subspan(used);
        if (bytes.empty()) return;
    }
    Rx& rx = rx_for(port);
    if (host != 0 && host != line_baud_) {
        // At the wrong rate the UART sees framing errors only: nothing of it reaches the module, and
        // whatever was half received is broken.
        rx.bytes.clear();
        rx.chars.clear();
        rx.half = -1;
        return;
    }
    feed(port, bytes);
}

void Module::feed(Port& port, std::span<const std::uint8_t> bytes) {
    if (ascii()) feed_ascii(port, bytes);
    else feed_binary(port, bytes);
}

// Binary framing: a sliding window of one packet's length; every position is tried as a packet start
// once, when the window ends there, so noise and broken packets cost nothing but themselves.
void Module::feed_binary(Port& port, std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Checked for each packet byte, because a command completed earlier in this same input may
        // have started a raw block whose data follows directly.
        if (data_mode(port)) {
            const unsigned e = epoch_;
            i += take_data(port, bytes.subspan(i));
            // The callback that ended the block may have cut the power; the remaining bytes are
            // then dropped.
            if (e != epoch_) return;
            if (ascii() && !data_mode(port)) return feed_ascii(port, bytes.subspan(i));
            continue;
        }
        const bool net = network();
        const std::size_t n = wire::packet_size(net);
        Rx& rx = rx_for(port);
        rx.bytes.push_back(bytes[i++]);
        // Keeps the newest n bytes. After three bytes of noise, the window fills with noise plus
        // the packet's start, then slides three times until it holds the packet exactly.
        if (rx.bytes.size() > n) rx.bytes.erase(rx.bytes.begin(), rx.bytes.end() - static_cast<long>(n));
        if (rx.bytes.size() < n) continue;
        const auto p = wire::decode(rx.bytes, net);
        if (!p) continue;
        // Emptied before the packet is handled, so that its bytes cannot form part of another
        // packet.
        rx.bytes.clear();
        peripherals_.bootloader.disarm();  // the host talks to the running firmware
        const unsigned e = epoch_;
        on_packet(port, *p);
        if (e != epoch_ || !powered_) return;
        // A command that switched to ASCII mode affects the very next byte, even within one input.
        if (ascii()) return feed_ascii(port, bytes.subspan(i));
    }
}

// ASCII framing: the same window over hexadecimal characters, two per byte; any other character
// breaks a packet. Inside a data block characters other than hexadecimal digits are skipped.
void Module::feed_ascii(Port& port, std::span<const std::uint8_t> chars) {
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::uint8_t ch = chars[i];
        const int d = wire::hex_digit(ch);
        Rx& rx = rx_for(port);
        if (data_mode(port)) {
            if (d < 0) continue;
            // The first digit waits in rx.half, also across calls: '4' then 'F' gives 4 << 4 | 15
            // = 0x4F.
            if (rx.half < 0) {
                rx.half = d;
                continue;
            }
            const std::uint8_t b = static_cast<std::uint8_t>(rx.half << 4 | d);
            rx.half = -1;
            const unsigned e = epoch_;
            take_data(port, std::span<const std::uint8_t>(&b, 1));
            if (e != epoch_) return;
            if (!ascii() && !data_mode(port)) return feed_binary(port, chars.subspan(i + 1));
            continue;
        }
        // A half byte left over from data mode must not pair with a digit of a later block.
        rx.half = -1;
        if (d < 0) {
            rx.chars.clear();
            continue;
        }
        const bool net = network();
        // Two characters per byte, so the window is twice the binary packet length.
        const std::size_t n = 2 * wire::packet_size(net);
        rx.chars.push_back(ch);
        if (rx.chars.size() > n) rx.chars.erase(rx.chars.begin(), rx.chars.end() - static_cast<long>(n));
        if (rx.chars.size() < n) continue;
        Bytes decoded(n / 2);
        for (std::size_t k = 0; k < n / 2; ++k)
            decoded[k] = static_cast<std::uint8_t>(wire::hex_digit(rx.chars[2 * k]) << 4 |
                                                   wire::hex_digit(rx.chars[2 * k + 1]));
        const auto p = wire::decode(decoded, net);
        if (!p) continue;
        rx.chars.clear();
        const unsigned e = epoch_;
        on_packet(port, *p);
        if (e != epoch_ || !powered_) return;
        if (!ascii()) return feed_binary(port, chars.subspan(i + 1));
    }
}

// Takes at most what the current block still needs and returns the number of bytes used; the
// caller treats the rest as packets. The block may complete here, in which case its callback has
// already run and pending_ may describe a different wait on return.
std::size_t Module::take_data(Port& port, std::span<const std::uint8_t> bytes) {
    Pending& p = pending_;
    std::size_t k = std::min(bytes.size(), p.need - p.got);
    if (in_cut_) {
        // A cut of 100 bytes triggers as soon as the 100th byte is among those offered.
        if (k >= *in_cut_) {
            // The connection goes down in the middle of the host's transfer.
            in_cut_.reset();
            port.hang_up();
            end_exchange();
            // Reports everything as used, so that the caller does not read the rest of a dead
            // connection as packets.
            return bytes.size();
        }
        *in_cut_ -= static_cast<std::uint32_t>(k);
    }
    // A discarded chunk is still counted, which keeps its bytes from being parsed as packets.
    if (!p.discard) p.buf.insert(p.buf.end(), bytes.begin(), bytes.begin() + static_cast<long>(k));
    p.got += k;
    // The time limit restarts with each piece, so it bounds the gap between pieces and not the
    // whole transfer.
    p.deadline = now_ + std::chrono::milliseconds(config_.data_timeout_ms);
    if (p.got < p.need) return k;
    if (p.wait == Wait::RawBlock) {
        const RawStatus st = p.buf.back() == wire::kEnd ? RawStatus::Ok : RawStatus::BadEnd;
        // Removes the end byte, so the callback sees exactly the announced length. It receives the
        // data even when the end byte is wrong, with BadEnd as the status.
        p.buf.pop_back();
        Bytes data = std::move(p.buf);
        auto done = std::move(p.raw_done);
        pending_ = {};
        run_continuation([&](Exchange& x) { done(x, st, data); });
    } else {
        data_chunk_complete();
    }
    return k;
}

void Module::on_packet(Port& port, const wire::Packet& p) {
    // Outside network mode every packet is addressed to this module. In network mode a foreign ID
    // is ignored, except for the ID search.
    const bool addressed = !network() || p.module_id == module_id();
    if (!addressed && p.command != wire::cmd::kGetModuleId) return;
    if (pending_.wait == Wait::None) return start(port, p);
    if (!addressed) return;  // an ID search while busy: this module keeps out of it
    if (p.command == wire::cmd::kCancel) return cancel_pending(port, p);
    // Follow-up packets must come from the same port and repeat the command that is running.
    // Others, including an acknowledgement with an unexpected flag, are answered busy.
    if (&port == pending_.port && active_ && p.command == active_->command()) {
        if (pending_.wait == Wait::DataAck && (p.flag == kDataOk || p.flag == kDataError)) return data_ack(p.flag);
        if (pending_.wait == Wait::DataHeader) return data_header(p);
    }
    busy_answer(port, p);
}

void Module::start(Port& port, const wire::Packet& p) {
    ++requests_[p.command];
    command_source_ = &port == local_port_.get() ? local_source_ : logsrc::kHost;
    in_cut_.reset();
    out_cut_.reset();
    const Registry::Entry* e = registry_.find(p.command);
    if (!e) return send_packet(port, wire::Packet{0, p.command, 0, 0, kUnsupported});
    if (locked_ && !e->allowed_when_locked) return send_packet(port, wire::Packet{0, p.command, 0, 0, kLocked});
    const Handler h = e->handler;  // a handler may change the registry
    active_ = std::make_shared<Exchange>(*this, port, p);
    auto keep = active_;
    h(*keep);
    after_handler(keep);
}

// Runs after each handler and callback. The exchange ends if nothing is pending; the comparison
// with `keep` protects an exchange that has replaced it meanwhile.
void Module::after_handler(const std::shared_ptr<Exchange>& keep) {
    if (pending_.wait == Wait::None && active_ == keep) active_.reset();
    // Reset and power-off are carried out here, once the handler has sent its acknowledgement,
    // because they wipe the state it was using.
    if (reboot_pending_) {
        reboot_pending_ = false;
        power_cycle();
    } else if (off_pending_) {
        off_pending_ = false;
        power_off();
    }
}

// Callers move their callback out and clear pending_ first; otherwise after_handler() would take
// the finished wait for a new one and keep the exchange open. Without an active exchange the
// callback is skipped.
template <class F>
void Module::run_continuation(F&& f) {
    auto keep = active_;
    if (!keep) return;
    f(*keep);
    after_handler(keep);
}

void Module::end_exchange() {
    pending_ = {};
    active_.reset();
}

bool Module::run_local(std::uint8_t command, std::uint32_t param, std::uint8_t flag, std::uint8_t source) {
    if (!powered_ || pending_.wait != Wait::None) return false;
    // The control channel may come between two ticks of the line: waits start from the true time.
    now_ = std::max(now_, Clock::now());
    local_source_ = source;
    start(*local_port_, wire::Packet{module_id(), command, param, 0, flag});
    return true;
}

bool Module::cancel_running() {
    if (!powered_ || pending_.wait == Wait::None) return false;
    ++requests_[wire::cmd::kCancel];
    Port* waiting_port = pending_.port;
    const std::uint8_t waiting = active_ ? active_->command() : 0;
    end_exchange();
    if (waiting_port) send_packet(*waiting_port, wire::Packet{0, waiting, 0, 0, kCanceled});
    return true;
}

// A request for this module while it is busy with another command.
void Module::busy_answer(Port& port, const wire::Packet& p) {
    send_packet(port, wire::Packet{0, p.command, 0, 0, kBusy});
}

// Cancel while a command waits: the waiting command ends with 0x81, then the cancel is acknowledged.
void Module::cancel_pending(Port& port, const wire::Packet&) {
    ++requests_[wire::cmd::kCancel];
    // Port and command are copied before end_exchange() clears them. The cancel may arrive on
    // another port, and the 0x81 goes to the one that was waiting.
    Port* waiting_port = pending_.port;
    const std::uint8_t waiting = active_ ? active_->command() : 0;
    end_exchange();
    if (waiting_port) send_packet(*waiting_port, wire::Packet{0, waiting, 0, 0, kCanceled});
    send_packet(port, wire::Packet{0, wire::cmd::kCancel, 0, 0, kSuccess});
}

// ---- data packets ----------------------------------------------------------------------------

void Module::data_header(const wire::Packet& p) {
    // Checks the announcement of one chunk: param holds the index above the count, so 0x00010002
    // is the second of two. For 5000 bytes, index 0 may bring 4096, and index 1 then has room for
    // 904.
    Pending& q = pending_;
    const std::uint32_t k = p.param >> 16;
    const std::uint32_t n = p.param & 0xFFFF;
    const std::size_t len = p.size;
    const std::size_t room = q.total - q.data.size();
    // The first header fixes the number of chunks; later ones must repeat it.
    if (q.index == 0) q.count = n;
    const bool bad = k != q.index || n == 0 || n != q.count || k >= n || len == 0 || len > room;
    // An ordinary bad header is not refused yet: its chunk is read and thrown away first, so the
    // host gets its refusal after sending the data. Past 16 MiB that wait is skipped.
    if (bad && len > kMaxBlock) {
        // Nothing sensible can follow such an announcement: refuse it at once.
        send_packet(*q.port, wire::Packet{0, active_->command(), 0, 0, kDataError});
        auto done = std::move(q.in_done);
        pending_ = {};
        Bytes none;
        run_continuation([&](Exchange& x) { done(x, false, none); });
        return;
    }
    q.wait = Wait::DataChunk;
    q.chunk_index = k;
    q.need = len + 4;  // the chunk, then its 4-byte sum
    q.got = 0;
    q.buf.clear();
    q.discard = bad;
    if (!bad) q.buf.reserve(q.need);
    q.deadline = now_ + std::chrono::milliseconds(config_.data_timeout_ms);
}

void Module::data_chunk_complete() {
    Pending& q = pending_;
    Port& port = *q.port;
    bool ok = !q.discard;
    if (ok) {
        const std::size_t len = q.buf.size() - 4;
        // The sum covers the chunk alone; its four bytes follow the data and are compared low byte
        // first.
        ok = wire::sum32(std::span<const std::uint8_t>(q.buf.data(), len)) == wire::get_le32(&q.buf[len]);
    }
    // An injected refusal rejects a chunk that arrived intact.
    if (ok && q.nak_at && *q.nak_at == q.chunk_index) ok = false;
    const std::uint8_t command = active_->command();
    if (!ok) {
        send_packet(port, wire::Packet{0, command, 0, 0, kDataError});
        auto done = std::move(q.in_done);
        pending_ = {};
        Bytes none;
        run_continuation([&](Exchange& x) { done(x, false, none); });
        return;
    }
    // Sent before the callback runs, so the host sees the last acknowledgement ahead of the
    // command's final answer.
    send_packet(port, wire::Packet{0, command, 0, 0, kDataOk});
    q.data.insert(q.data.end(), q.buf.begin(), q.buf.end() - 4);
    // Either the last index or the full size ends the transfer, so the data handed on can be
    // shorter than the total when the announced chunks add up to less.
    if (q.chunk_index + 1 >= q.count || q.data.size() >= q.total) {
        Bytes data = std::move(q.data);
        auto done = std::move(q.in_done);
        pending_ = {};
        run_continuation([&](Exchange& x) { done(x, true, data); });
        return;
    }
    q.wait = Wait::DataHeader;
    q.index = q.chunk_index + 1;
    q.buf.clear();
    q.got = 0;
    q.deadline = now_ + std::chrono::milliseconds(config_.data_timeout_ms);
}

void Module::send_next_chunk() {
    Pending& q = pending_;
    Port& port = *q.port;
    const std::size_t off = std::size_t{q.index} * q.chunk;
    const std::size_t len = std::min(q.chunk, q.data.size() - off);
    const std::span<const std::uint8_t> chunk(q.data.data() + off, len);
    put_line(port,
             wire::encode(wire::Packet{module_id(), active_->command(), q.index << 16 | q.count,
                                       static_cast<std::uint32_t>(len), 0},
                          network()),
             false);
    Bytes b(chunk.begin(), chunk.end());
    std::uint32_t sum = wire::sum32(chunk);
    if (corrupt_out_ && *corrupt_out_ == q.index) sum += 1;
    wire::put_le32(b, sum);
    if (!send_transfer_bytes(port, std::move(b))) return;
    // The wait for the host's acknowledgement starts when the chunk's last byte has crossed the line: a
    // chunk of 4096 bytes takes 4.3 s at 9600 baud.
    q.deadline = line_clear_at() + std::chrono::milliseconds(config_.data_timeout_ms);
}

// Moves on after an accepted chunk. The last acknowledgement or any refusal ends the transfer; no
// chunk is sent again.
void Module::data_ack(std::uint8_t flag) {
    Pending& q = pending_;
    if (flag == kDataOk && q.index + 1 < q.count) {
        ++q.index;
        send_next_chunk();
        return;
    }
    auto done = std::move(q.out_done);
    pending_ = {};
    corrupt_out_.reset();
    out_cut_.reset();
    run_continuation([&](Exchange& x) { done(x, flag == kDataOk); });
}

// ---- time ------------------------------------------------------------------------------------

std::optional<TimePoint> Module::deadline() const {
    // Tells the caller when tick() is next needed: the earlier of the time limit and the automatic
    // finger, or empty when neither is set.
    if (!powered_ || pending_.wait == Wait::None) return std::nullopt;
    std::optional<TimePoint> t = pending_.deadline;
    if (pending_.auto_finger && (!t || *pending_.auto_finger < *t)) t = pending_.auto_finger;
    return t;
}

void Module::tick(TimePoint now) {
    now_ = now;
    if (!powered_ || pending_.wait == Wait::None) return;
    if (pending_.auto_finger && now >= *pending_.auto_finger) {
        pending_.auto_finger.reset();
        Finger f;
        const auto& ids = line_->finger_policy.fingers;
        if (line_->finger_policy.kind == FingerPolicy::Kind::Demo && pending_.demo_finger) f = pending_.demo_finger();
        else if (!ids.empty()) f.id = ids[auto_finger_next_++ % ids.size()];
        present_finger(f, now);
        return;
    }
    if (!pending_.deadline || now < *pending_.deadline) return;
    switch (pending_.wait) {
    case Wait::RawBlock: {
        Bytes partial = std::move(pending_.buf);
        auto done = std::move(pending_.raw_done);
        pending_ = {};
        run_continuation([&](Exchange& x) { done(x, RawStatus::Timeout, partial); });
        break;
    }
    case Wait::DataHeader:
    case Wait::DataChunk: {
        auto done = std::move(pending_.in_done);
        pending_ = {};
        Bytes none;
        run_continuation([&](Exchange& x) { done(x, false, none); });
        break;
    }
    case Wait::DataAck: {
        auto done = std::move(pending_.out_done);
        pending_ = {};
        run_continuation([&](Exchange& x) { done(x, false); });
        break;
    }
    case Wait::Finger: {
        pending_ = {};
        run_continuation([](Exchange& x) { x.answer(kTimeOut); });
        break;
    }
    case Wait::Timer: {
        auto done = std::move(pending_.timer_done);
        pending_ = {};
        run_continuation([&](Exchange& x) { done(x); });
        break;
    }
    case Wait::None: break;
    }
}

// ---- output ----------------------------------------------------------------------------------

int Module::pace_baud() const { return line_ && line_->line_rate ? line_baud_ : 0; }

// Steps of 20 ms: 0x33 gives 60 ms and 0x3A the longest delay, 200 ms. Values outside the range
// give none.
std::chrono::milliseconds Module::response_delay() const {
    const std::uint32_t v = parameter(params::kResponseDelay).value_or(0x30);
    if (v < 0x30 || v > 0x3A) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(20 * (v - 0x30));
}

void Module::send_packet(Port& port, const wire::Packet& p0) {
    wire::Packet p = p0;
    // Whatever ID the caller put in is replaced, so answers carry the module's current one.
    p.module_id = module_id();
    Bytes b = wire::encode(p, network());
    const std::size_t at = b.size() - 2;
    send_answer_bytes(port, std::move(b), at);
}

void Module::send_answer_bytes(Port& port, Bytes b, std::size_t checksum_at) {
    // A dropped answer uses up one drop and leaves the other armed faults for the next answer.
    if (faults_.drop) {
        --faults_.drop;
        return;
    }
    // Must come before the noise, which shifts the packet and would make checksum_at point
    // elsewhere.
    if (faults_.corrupt) {
        --faults_.corrupt;
        b[checksum_at] = static_cast<std::uint8_t>(b[checksum_at] + 1);
    }
    if (faults_.noise) {
        --faults_.noise;
        b.insert(b.begin(), faults_.noise_bytes.begin(), faults_.noise_bytes.end());
    }
    put_line(port, std::move(b), true);
}

// Returns false when the connection was cut; the exchange is over then and the caller must not
// touch pending_. With a cut after 10 bytes, a block of 4 leaves 6, and a following block of 8 is
// shortened to 6 before the hang-up.
bool Module::send_transfer_bytes(Port& port, Bytes b) {
    if (out_cut_) {
        if (b.size() >= *out_cut_) {
            b.resize(*out_cut_);
            out_cut_.reset();
            put_line(port, std::move(b), false);
            port.hang_up();
            end_exchange();
            return false;
        }
        *out_cut_ -= static_cast<std::uint32_t>(b.size());
    }
    put_line(port, std::move(b), false);
    return true;
}

void Module::put_line(Port& port, Bytes b, bool delayed) {
    if (b.empty() || &port == local_port_.get()) return;
    if (ascii()) b = wire::to_hex(b);
    const int host = port.line_baud();
    // A host at another rate receives framing errors, read as 0xFF.
    if (host != 0 && host != line_baud_) std::fill(b.begin(), b.end(), 0xFF);
    const TimePoint not_before = delayed ? now_ + response_delay() : now_;
    const int baud = pace_baud();
    // When the last of these bytes will have crossed the line: paced bytes follow what is still crossing.
    const TimePoint from = std::max(not_before, out_crossed_at_);
    out_crossed_at_ = baud > 0 ? from + std::chrono::nanoseconds(static_cast<std::int64_t>(b.size()) *
                                                                 10'000'000'000LL / baud)
                               : from;
    port.send(std::move(b), not_before, baud);
}

TimePoint Module::line_clear_at() const { return std::max(now_, out_crossed_at_); }

// Moves the armed faults into the transfer that is starting, so each hits one transfer; a fault
// injected while it runs waits for the next.
void Module::begin_transfer_out() {
    out_cut_ = faults_.close_after;
    faults_.close_after.reset();
    corrupt_out_ = faults_.corrupt_data;
    faults_.corrupt_data.reset();
}

// Needs pending_ to be filled in already, as it stores the refusal index there and uses its port.
void Module::begin_transfer_in() {
    in_cut_ = faults_.close_after;
    faults_.close_after.reset();
    pending_.nak_at = faults_.nak_packet;
    faults_.nak_packet.reset();
    // A cut after 0 bytes hangs up now, since take_data() would act only once a byte arrived.
    if (in_cut_ && *in_cut_ == 0) {
        in_cut_.reset();
        pending_.port->hang_up();
        end_exchange();
    }
}

}  // namespace fpmsim
