// SPDX-License-Identifier: Apache-2.0
// The simulator's module in process, as the library's module on its memory line: what the library
// writes is fed to the module, what the module answers is read back, and the module's time moves on
// when the library waits for an answer that is not there yet. For the targets that need a module that
// answers as a real one does (the loads past their file checks).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "fpm/link.h"
#include "sim/io.h"
#include "sim/line.h"
#include "sim/store_control.h"

namespace fpmfuzz {

class AnsweringModule {
public:
    explicit AnsweringModule(const fpmsim::ModuleConfig& config) : line_(std::vector<fpmsim::ModuleConfig>{config}) {
        current() = this;
        fpm::useMemoryLine(&memory_);
    }
    ~AnsweringModule() {
        fpm::useMemoryLine(nullptr);
        current() = nullptr;
    }
    AnsweringModule(const AnsweringModule&) = delete;
    AnsweringModule& operator=(const AnsweringModule&) = delete;

    fpmsim::Module& module() { return line_.module(0); }

    // The template store as the control channel lists it, user by user with every rule.
    std::string store() {
        const fpmsim::Store& s = module().store();
        std::string text = std::to_string(s.templates()) + " " + std::to_string(s.capacity()) + "\n";
        for (const auto& [id, u] : s.users()) text += fpmsim::describe_user(u) + "\n";
        for (std::uint32_t id : s.blacklist()) text += std::to_string(id) + " ";
        return text;
    }
    // The configuration: every parameter (current and saved) and the I/O, GPIO and Wiegand settings.
    std::string configuration() {
        const fpmsim::ModuleState st = module().state();
        std::string text;
        for (const auto& [id, v] : st.parameters) text += std::to_string(id) + "=" + std::to_string(v) + " ";
        text += "\n";
        for (const auto& [id, v] : st.saved_parameters) text += std::to_string(id) + "=" + std::to_string(v) + " ";
        return text + "\n" + fpmsim::io::describe(module());
    }
    unsigned requests(std::uint8_t command) {
        const fpmsim::ModuleState st = module().state();
        const auto it = st.requests.find(command);
        return it == st.requests.end() ? 0u : it->second;
    }

private:
    // Answers are taken as they are queued; the time they would leave at does not matter here.
    class Queue : public fpmsim::Port {
    public:
        int line_baud() const override { return 0; }
        void send(fpmsim::Bytes bytes, fpmsim::TimePoint, int) override {
            q.insert(q.end(), bytes.begin(), bytes.end());
        }
        void hang_up() override {}
        std::deque<std::uint8_t> q;
    };

    static AnsweringModule*& current() {
        static AnsweringModule* m = nullptr;
        return m;
    }
    static int read(std::uint8_t* buffer, int count, int timeout) {
        AnsweringModule* m = current();
        if (m->port_.q.empty()) {
            // The library would wait this long: the module's time moves on by as much.
            m->now_ += std::chrono::milliseconds(timeout > 0 ? timeout : 1);
            m->line_.tick(m->now_);
        }
        if (m->port_.q.empty() || count <= 0) return -1;
        int n = 0;
        while (n < count && !m->port_.q.empty()) {
            buffer[n++] = m->port_.q.front();
            m->port_.q.pop_front();
        }
        return n;
    }
    static int write(const std::uint8_t* data, int count, int) {
        AnsweringModule* m = current();
        if (count <= 0) return -1;
        m->line_.feed(m->port_, std::span<const std::uint8_t>(data, static_cast<std::size_t>(count)), m->now_);
        return count;
    }

    fpmsim::Line line_;
    Queue port_;
    fpmsim::TimePoint now_{};
    fpm::MemoryLine memory_{&AnsweringModule::read, &AnsweringModule::write};
};

}  // namespace fpmfuzz
