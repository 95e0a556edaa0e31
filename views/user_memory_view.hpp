// COrvantaUserMemoryView: the "UserMem" view (form 213), the module's user memory in a hex editor.
// "Read" (and every showing) reads the memory into the view's buffer and the editor; "Write" sends
// the editor's bytes back (at most the buffer's 256; when the editor holds fewer, the rest of the
// buffer keeps its bytes); "Save" writes and then saves the module's settings. The "User ID" and
// "Sub ID" fields take part in nothing.
#pragma once

#include <array>
#include <cstdint>

#include "app/form_view.hpp"

namespace orv {

class CByteEditCtrl;

class COrvantaUserMemoryView : public CFormView {
    Q_OBJECT
public:
    static constexpr int kMemoryBytes = 256;

    explicit COrvantaUserMemoryView(QWidget* parent = nullptr);

    // Refreshes; the editor then takes the focus, as the first control of a form that is brought
    // to the front.
    int refreshOnShow() override;
    // Reads the memory and shows it; on a failure the editor is blanked and disabled.
    int refresh();

    void read();   // 1313 "Read"
    void write();  // 1311 "Write"
    void save();   // 1314 "Save"

    CByteEditCtrl* editor() const { return editor_; }
    const std::array<std::uint8_t, kMemoryBytes>& buffer() const { return buffer_; }

private:
    // Takes the editor's bytes into the buffer and writes the buffer; a library return code.
    int writeBuffer();

    std::array<std::uint8_t, kMemoryBytes> buffer_{};
    CByteEditCtrl* editor_ = nullptr;
};

}  // namespace orv
