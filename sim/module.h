/* SPDX-License-Identifier: Apache-2.0 */
// One emulated fingerprint module: a state machine fed with the bytes a host puts on the line and
// producing the module's answer bytes. Command handling is table-driven (Registry); every handler
// works on one Exchange, the request in progress, and may wait for a raw data block, for numbered
// data packets, for the host's acknowledgements or for a finger before it answers.
//
// Nothing here is thread-safe: a Module is driven by one thread at a time (the Simulator serialises
// its own service thread and the calls of the in-process API with one mutex).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "sim/io.h"
#include "sim/peripherals.h"
#include "sim/store.h"
#include "sim/wire.h"

namespace fpmsim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

class Module;
class Line;

// A finger as the virtual sensor sees it. Templates and images of later commands derive from `id`.
struct Finger {
    std::uint32_t id = 1;
    bool fake = false;
};

// How a command that waits for a finger gets one when nobody presents it explicitly.
struct FingerPolicy {
    enum class Kind {
        Manual,  // only fingers told by the control channel or the in-process API; otherwise time-out
        Auto,    // a finger arrives `delay_ms` after the wait began, identities taken from `fingers` in turn
        Demo,    // as Auto, but the command chooses the finger: a fresh one when enrolling, an enrolled
                 // one when identifying, one of the user's when verifying (`fingers` for other commands)
    };
    Kind kind = Kind::Manual;
    unsigned delay_ms = 300;
    std::vector<std::uint32_t> fingers{1};
};

// A fault injected into one module. Answer faults (noise, corrupt, drop) hit the next `count` answers
// the module sends: answer packets, acknowledgements of data packets and the 4-byte ID answer.
// Transfer faults hit the next transfer only: the data part of a command, a raw block (with its end
// byte) or the chunks of a run of data packets (with their checksums; the packets announcing the
// chunks are not counted), in the direction given below. Closing means closing the TCP connection;
// a pty cannot be hung up from the module's end, so there the transfer just stops.
struct Fault {
    enum class Kind {
        Noise,            // `bytes` (default 00 FF 0A ..., `value` of them) before the answer
        CorruptChecksum,  // checksum of the answer off by one
        DropAnswer,       // the answer is not sent at all
        NakDataPacket,    // host-to-module data packets: data packet `value` (from 0) gets 0x82
        CorruptData,      // module-to-host: checksum of data packet `value` off by one; a raw block ends in 0x0D
        CloseAfter,       // either direction: the connection is closed after `value` bytes of the transfer
    };
    Kind kind = Kind::Noise;
    std::uint32_t value = 0;
    std::uint32_t count = 1;
    Bytes bytes;

    static Fault noise(std::uint32_t n, std::uint32_t count = 1);
    static Fault noise_bytes(Bytes bytes, std::uint32_t count = 1);
    static Fault corrupt_checksum(std::uint32_t count = 1);
    static Fault drop_answer(std::uint32_t count = 1);
    static Fault nak_data_packet(std::uint32_t index);
    static Fault corrupt_data(std::uint32_t index);
    static Fault close_after(std::uint32_t bytes);
};

// Everything that makes one module what it is when the line is created (its non-volatile memory).
struct ModuleConfig {
    std::uint16_t module_id = 1;              // parameter 0x6D
    int network_mode = 0;                     // parameter 0x83: 0 single, 1 half duplex, 2 full duplex
    bool ascii = false;                       // parameter 0x76: the module speaks ASCII-hex on the line
    int baud = 115200;                        // parameter 0x71: 9600, 19200, 38400, 57600 or 115200
    std::string firmware = "A23C";            // parameter 0x6E: four characters, most significant first
    std::uint32_t serial_number = 0;          // parameter 0x6F; 0 gives 10000 + module ID
    std::uint32_t build_number = 0x20240115;  // parameter 0x89
    // Parameters answered with 0x69 (not found). Unset: by module family (the "A" family has no 0x72).
    std::optional<std::set<std::uint8_t>> unsupported;
    std::map<std::uint8_t, std::uint32_t> parameters;  // saved values that replace the defaults
    std::array<std::uint8_t, 16> password{};           // lock password, all zero by default
    std::array<std::uint8_t, 32> challenge{};          // challenge code after power-up
    bool locked = false;
    // How long the module waits for the next byte of a data block, or for the host's next data packet
    // or acknowledgement, before it gives the transfer up.
    unsigned data_timeout_ms = 2000;
    // The template store: its capacity in templates (parameters 0x73 + 0x74), and users 1 to `users`
    // enrolled from the start (user k with one template of finger k; user 1 an administrator, level 3).
    std::size_t capacity = 2000;
    std::uint32_t users = 0;
    // false: older firmware without the extended data protocol; the commands 0x80 to 0x84, 0x86,
    // 0x87 and 0x89 are answered with 0x75, so that the host falls back to the older ones.
    bool extended_data = true;
    // The I/O hardware; unset: by module type, from the firmware string (see io.h).
    std::optional<IoHardware> io;
    // The event log's capacity in records (the oldest go when it is full) and its cache's.
    std::size_t log_capacity = 5000;
    std::size_t log_cache_capacity = 512;
    // How long the upgrade command takes to write the image before it answers.
    unsigned upgrade_pause_ms = 1000;
    // After a power-on (not the first), the bootloader listens this long on a serial line for '1'.
    unsigned bootloader_window_ms = 3000;
};

// A snapshot of one module, for tests and the control channel.
struct ModuleState {
    std::size_t index = 0;
    bool powered = true;
    bool locked = false;
    std::uint16_t module_id = 0;
    int network_mode = 0;
    bool ascii = false;
    int baud = 0;  // the rate the module's line runs at (the saved 0x71)
    std::string firmware;
    int module_type = -1;
    int version = -1;
    int sensor_type = -1;
    std::map<std::uint8_t, std::uint32_t> parameters;        // current values
    std::map<std::uint8_t, std::uint32_t> saved_parameters;  // what survives a power cycle
    std::set<std::uint8_t> unsupported;
    std::array<std::uint8_t, 16> password{};
    std::array<std::uint8_t, 32> challenge{};
    std::optional<Finger> finger;      // a finger lying on the sensor
    std::optional<std::uint8_t> busy;  // command in progress (waiting for data, finger or acks)
    bool waiting_for_finger = false;
    std::map<std::uint8_t, unsigned> requests;  // requests accepted, by command code
    unsigned power_ups = 1;
    Bytes last_data;        // the last block received by a data sink (test aid)
    std::size_t users = 0;  // in the template store
    std::size_t templates = 0;
    std::size_t blacklisted = 0;
    IoHardware io_hardware;
    IoState io;  // I/O ports, GPIO lines, Wiegand (io.h)
};

// A host connection as the modules see it (the pseudo-terminal, a TCP client, or a test double).
class Port {
public:
    virtual ~Port() = default;
    // The rate the host has set on its serial line; 0 when the link has no line rate (TCP).
    virtual int line_baud() const = 0;
    // Queues bytes for the host. They are not sent before `not_before`; with `pace_baud` above 0 they
    // leave at pace_baud / 10 bytes per second. Bytes leave in the order they were queued.
    virtual void send(Bytes bytes, TimePoint not_before, int pace_baud) = 0;
    // Closes the connection once the bytes queued so far have left.
    virtual void hang_up() = 0;
};

class Exchange;
using Handler = std::function<void(Exchange&)>;

// Command handlers by command code.
class Registry {
public:
    struct Entry {
        Handler handler;
        bool allowed_when_locked = false;
    };
    void add(std::uint8_t command, Handler handler, bool allowed_when_locked = false);
    void remove(std::uint8_t command);
    const Entry* find(std::uint8_t command) const;

private:
    std::map<std::uint8_t, Entry> entries_;
};

// The registry every module starts with: parameters, discovery, maintenance, link test.
Registry default_registry();
void add_parameter_commands(Registry& r);    // params.cpp
void add_discovery_commands(Registry& r);    // discovery.cpp
void add_maintenance_commands(Registry& r);  // maintenance.cpp
void add_link_commands(Registry& r);         // link.cpp
void add_enroll_commands(Registry& r);       // enroll.cpp
void add_match_commands(Registry& r);        // match.cpp
void add_template_commands(Registry& r);     // templates.cpp
void add_user_commands(Registry& r);         // users.cpp
void add_image_commands(Registry& r);        // images.cpp
// add_io_commands, add_gpio_commands, add_wiegand_commands: io.h
void add_log_commands(Registry& r);     // log.cpp
void add_card_commands(Registry& r);    // cards.cpp
void add_memory_commands(Registry& r);  // memory.cpp: user memory, firmware upgrade

// Outcome of receiving a raw data block.
enum class RawStatus {
    Ok,
    BadEnd,   // all bytes arrived but the end byte was not 0x0A
    Timeout,  // the host stopped sending before the block was complete (partial data handed over)
};

// One request being handled. A handler answers, or starts one wait; when the handler (or the
// continuation of its wait) returns without starting another wait, the command is over and the
// module takes the next request. Continuations are not called once the module lost power, the
// command was cancelled or the host connection closed.
class Exchange {
public:
    Exchange(Module& m, Port& port, const wire::Packet& request);

    const wire::Packet& request() const { return request_; }
    std::uint8_t command() const { return request_.command; }
    std::uint32_t param() const { return request_.param; }
    std::uint32_t size() const { return request_.size; }
    std::uint8_t flag() const { return request_.flag; }
    Module& module() { return module_; }
    Port& port() { return port_; }

    // An answer packet echoing the command (in the module's framing at this moment).
    void answer(std::uint8_t result, std::uint32_t param = 0, std::uint32_t size = 0);
    // Intermediate 0x62 "scan success", sent only when parameter 0x75 (send scan success) is on.
    void scan_success();
    // The 4-byte answer to the module-ID search.
    void send_id_answer();
    // Raw data block to the host: the bytes, then the end byte 0x0A.
    void send_raw_block(const Bytes& data);

    using RawDone = std::function<void(Exchange&, RawStatus, Bytes&)>;
    using DataInDone = std::function<void(Exchange&, bool ok, Bytes&)>;
    using DataOutDone = std::function<void(Exchange&, bool ok)>;
    using FingerDone = std::function<void(Exchange&, const Finger&)>;
    using TimerDone = std::function<void(Exchange&)>;

    // Waits for a raw block of n data bytes and its end byte.
    void receive_raw_block(std::size_t n, RawDone done);
    // Receives data packets of this command until `total` bytes or the announced count have arrived,
    // acknowledging each (0x83, or 0x82 for a bad one, which ends the transfer with ok = false).
    void receive_data_packets(std::size_t total, DataInDone done);
    // Sends `data` as data packets of `chunk` bytes (0: 4096), each waiting for the host's
    // acknowledgement; a 0x82 or a missing acknowledgement ends the transfer with ok = false.
    void send_data_packets(Bytes data, std::size_t chunk, DataOutDone done);
    // Waits for a finger (see FingerPolicy). No finger within the module's time-out (parameter 0x62,
    // "0" = no limit) ends the command with 0x6C; cancel 0x60 ends it with 0x81. Under the demo
    // policy the finger that arrives is the one `demo` chooses when it is called.
    void wait_for_finger(FingerDone done, std::function<Finger()> demo = {});
    // Lets time pass (the module is busy meanwhile; cancel 0x60 ends the command with 0x81).
    void after(std::chrono::milliseconds delay, TimerDone done);

private:
    Module& module_;
    Port& port_;
    wire::Packet request_;
};

class Module {
public:
    Module(std::size_t index, const ModuleConfig& config, Line* line = nullptr);

    // Bytes the host sent over `port`, as they came off the line.
    void receive(Port& port, std::span<const std::uint8_t> bytes, TimePoint now);
    // Runs what is due at `now` (time-outs, automatic fingers).
    void tick(TimePoint now);
    // The next moment tick() has something to do.
    std::optional<TimePoint> deadline() const;
    // The host connection went away: forget its partial input and any command bound to it.
    void port_closed(Port& port);

    void power_off();
    void power_on();
    void power_cycle() { power_off(), power_on(); }
    bool powered() const { return powered_; }

    // A command the module runs by itself (the function of an input): its answers go to no host, its
    // outcomes drive the outputs and reach the event log with `source`. False (nothing run) when the
    // module is off or busy with another command.
    bool run_local(std::uint8_t command, std::uint32_t param, std::uint8_t flag, std::uint8_t source);
    // Ends the command that is running as a cancel does (a host waiting for it gets 0x81). False when
    // none runs.
    bool cancel_running();
    // The event-log source of the command being handled: the host's, or an input's (run_local).
    std::uint8_t command_source() const { return command_source_; }

    void inject(const Fault& f);
    void clear_faults();
    void present_finger(const Finger& f, TimePoint now);
    void remove_finger() { sensor_.reset(); }

    Registry& registry() { return registry_; }
    ModuleState state() const;
    std::size_t index() const { return index_; }

    // Parameters and non-volatile state, for handlers.
    bool supports(std::uint8_t id) const;
    std::optional<std::uint32_t> parameter(std::uint8_t id) const;
    void set_parameter(std::uint8_t id, std::uint32_t value) { params_[id] = value; }
    void save_parameters();
    std::uint16_t module_id() const;
    bool network() const;
    bool ascii() const;
    int line_baud() const { return line_baud_; }  // rate the module's UART runs at
    unsigned upgrade_pause_ms() const { return config_.upgrade_pause_ms; }
    bool locked() const { return locked_; }
    void set_locked(bool v) { locked_ = v; }
    std::array<std::uint8_t, 16>& password() { return password_; }
    std::array<std::uint8_t, 32>& challenge() { return challenge_; }
    std::optional<Finger>& sensor() { return sensor_; }
    Bytes& last_data() { return last_data_; }
    Store& store() { return store_; }
    const Store& store() const { return store_; }
    ScanState& scan_state() { return scan_state_; }
    IoState& io() { return io_; }
    const IoState& io() const { return io_; }
    const std::optional<IoHardware>& fixed_io() const { return config_.io; }
    // Log, clock, card reader, user memory, firmware.
    Peripherals& peripherals() { return peripherals_; }
    const Peripherals& peripherals() const { return peripherals_; }
    // Records an event in the log with the clock's time and the custom value of its source. Inputs and
    // Wiegand cards reach it from the I/O side (IoState::on_event).
    void log_event(std::uint8_t event, std::uint8_t source, std::uint32_t user);
    TimePoint now() const { return now_; }
    // Restart after the answer to the current command has been queued (reset command).
    void reboot_after_answer() { reboot_pending_ = true; }
    void power_off_after_answer() { off_pending_ = true; }

private:
    friend class Exchange;

    enum class Wait { None, RawBlock, DataHeader, DataChunk, DataAck, Finger, Timer };
    struct Rx {
        Port* port = nullptr;
        Bytes bytes;    // binary framing: undecoded bytes while looking for a packet
        Bytes chars;    // ASCII framing: hexadecimal characters while looking for a packet
        int half = -1;  // ASCII framing: pending high nibble of a data byte
    };
    struct Pending {
        Wait wait = Wait::None;
        Port* port = nullptr;
        std::optional<TimePoint> deadline;
        // raw block or data chunk being collected
        std::size_t need = 0;
        std::size_t got = 0;
        Bytes buf;
        bool discard = false;  // chunk announced wrongly: swallowed, then refused
        // data packets host-to-module
        std::size_t total = 0;
        std::uint32_t index = 0;
        std::uint32_t count = 0;
        std::uint32_t chunk_index = 0;
        std::optional<std::uint32_t> nak_at;
        Bytes data;
        // data packets module-to-host
        std::size_t chunk = 0;
        std::optional<TimePoint> auto_finger;
        std::function<Finger()> demo_finger;
        Exchange::RawDone raw_done;
        Exchange::DataInDone in_done;
        Exchange::DataOutDone out_done;
        Exchange::FingerDone finger_done;
        Exchange::TimerDone timer_done;
    };
    struct Faults {
        std::uint32_t noise = 0;
        Bytes noise_bytes;
        std::uint32_t corrupt = 0;
        std::uint32_t drop = 0;
        std::optional<std::uint32_t> nak_packet;
        std::optional<std::uint32_t> corrupt_data;
        std::optional<std::uint32_t> close_after;
    };

    Rx& rx_for(Port& port);
    bool data_mode(const Port& port) const;
    void feed(Port& port, std::span<const std::uint8_t> bytes);
    void feed_binary(Port& port, std::span<const std::uint8_t> bytes);
    void feed_ascii(Port& port, std::span<const std::uint8_t> chars);
    std::size_t take_data(Port& port, std::span<const std::uint8_t> bytes);
    void on_packet(Port& port, const wire::Packet& p);
    void start(Port& port, const wire::Packet& p);
    void busy_answer(Port& port, const wire::Packet& p);
    void cancel_pending(Port& port, const wire::Packet& p);
    void data_header(const wire::Packet& p);
    void data_chunk_complete();
    void data_ack(std::uint8_t flag);
    void send_next_chunk();
    void end_exchange();
    void after_handler(const std::shared_ptr<Exchange>& keep);
    template <class F>
    void run_continuation(F&& f);

    // Output. Answers pass the answer faults; transfer bytes pass the transfer faults.
    void send_packet(Port& port, const wire::Packet& p);
    void send_answer_bytes(Port& port, Bytes bytes, std::size_t checksum_at);
    bool send_transfer_bytes(Port& port, Bytes bytes);  // false: the connection was cut
    void put_line(Port& port, Bytes bytes, bool delayed);
    void begin_transfer_out();
    void begin_transfer_in();
    int pace_baud() const;
    // When the bytes put on the line so far will all have crossed it (now, when nothing is crossing).
    TimePoint line_clear_at() const;
    std::chrono::milliseconds response_delay() const;

    std::size_t index_;
    ModuleConfig config_;
    Line* line_;
    Registry registry_;
    bool powered_ = false;
    unsigned power_ups_ = 0;
    unsigned epoch_ = 0;  // counts power-offs, so input loops notice a module that went away
    std::map<std::uint8_t, std::uint32_t> params_;
    std::map<std::uint8_t, std::uint32_t> saved_;
    std::set<std::uint8_t> unsupported_;
    int line_baud_ = 115200;
    TimePoint out_crossed_at_{};        // when the last byte put on the line will have crossed it
    std::unique_ptr<Port> local_port_;  // where the answers of run_local go: nowhere
    std::uint8_t local_source_ = logsrc::kHost;
    std::uint8_t command_source_ = logsrc::kHost;
    bool locked_ = false;
    std::array<std::uint8_t, 16> password_{};
    std::array<std::uint8_t, 32> challenge_{};
    std::optional<Finger> sensor_;
    std::size_t auto_finger_next_ = 0;
    Bytes last_data_;
    Store store_;
    ScanState scan_state_;
    IoState io_;
    Peripherals peripherals_;
    Faults faults_;
    std::vector<Rx> rx_;
    std::shared_ptr<Exchange> active_;
    Pending pending_;
    std::optional<std::uint32_t> out_cut_;      // bytes of the current outbound transfer before the cut
    std::optional<std::uint32_t> in_cut_;       // bytes of the current inbound transfer before the cut
    std::optional<std::uint32_t> corrupt_out_;  // data packet of the current outbound transfer to spoil
    std::map<std::uint8_t, unsigned> requests_;
    TimePoint now_{};
    bool reboot_pending_ = false;
    bool off_pending_ = false;
};

// Firmware version characters (parameter 0x6E) as the host decodes them.
struct FirmwareInfo {
    int module_type = -1;
    int version = -1;
    int sensor_type = -1;
};
FirmwareInfo decode_firmware(std::uint32_t value);
// "A23C" -> 0x41323343; nullopt unless exactly four printable characters.
std::optional<std::uint32_t> firmware_value(const std::string& text);
std::string firmware_text(std::uint32_t value);

}  // namespace fpmsim
