// SPDX-License-Identifier: Apache-2.0
// COrvantaUserMemoryView: the "UserMem" view (form 213), the module's user memory in a hex editor.
// "Read" (and every showing) reads the memory into the view's buffer and the editor; "Write" sends
// the editor's bytes back (at most the buffer's 256; when the editor holds fewer, the rest of the
// buffer keeps its bytes); "Save" writes and then saves the module's settings. The "User ID" and
// "Sub ID" fields take part in nothing. The exchanges run on the module session; while one runs the
// buttons are disabled but the one pressed, which reads Cancel.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "app/form_view.hpp"
#include "fpm/fpm.h"

namespace orv {

class CByteEditCtrl;
class ViewRequests;

class COrvantaUserMemoryView : public CFormView {
    Q_OBJECT
public:
    static constexpr int kMemoryBytes = FPM_MAX_USER_MEMORY;

    explicit COrvantaUserMemoryView(QWidget* parent = nullptr);

    // Refreshes; the editor then takes the focus, as the first control of a form that is brought
    // to the front. A failure is reported when the answer comes (0 is returned at once).
    int refreshOnShow() override;
    // Reads the memory and shows it; on a failure the editor is blanked and disabled. Then `then`
    // gets the library code (on the window thread).
    void refresh(std::function<void(int)> then = {});
    // Whether a request of the view runs or waits.
    bool busy() const;

    void read();   // 1313 "Read"
    void write();  // 1311 "Write"
    void save();   // 1314 "Save"

    CByteEditCtrl* editor() const { return editor_; }
    const std::array<std::uint8_t, kMemoryBytes>& buffer() const { return buffer_; }

private:
    struct Memory {
        int rc = 0;
        std::array<std::uint8_t, kMemoryBytes> bytes{};
    };
    void shown(const Memory& m);
    void setMemoryShown(bool shown);
    // Takes the editor's bytes into the buffer and writes the buffer (and saves the settings), on
    // the session; the notice or the error when done. `button` offers Cancel meanwhile.
    void writeBuffer(bool andSave, int button);

    std::array<std::uint8_t, kMemoryBytes> buffer_{};
    CByteEditCtrl* editor_ = nullptr;
    ViewRequests* requests_ = nullptr;
};

}  // namespace orv
