// SPDX-License-Identifier: Apache-2.0
#include "jobs/card.h"

#include "jobs/module_settings.h"

namespace fpmjobs {
namespace {

// Runs a command that waits for a card or a finger, marked as such.
template <class F>
int waitingFor(const Progress& p, F f) {
    // Set before f() blocks, because that is when a caller may need to cancel. It is cleared
    // straight after f() returns, whatever the code, so a failed or cancelled command does not
    // leave the wait marked.
    p.waiting(true);
    const int rc = f();
    p.waiting(false);
    return rc;
}

// The change itself runs first, as the argument, so rc is already the module's answer here. A
// refused change returns its error without triggering a save.
int saved(int rc) {
    if (rc == 0) saveSettings();
    return rc;
}

}  // namespace

CardContents readCard(const Progress& p) {
    CardContents c;
    c.rc = waitingFor(p, [&c] {
        return FPM_ReadSmartCardWithAG(&c.header, c.template1.data(), c.template2.data(), &c.groupCount,
                                       c.groups.data());
    });
    return c;
}

int formatCard(int flag, const Progress& p) {
    return waitingFor(p, [flag] { return FPM_FormatSmartCard(flag); });
}

int writeCard(const CardWrite& w, const Progress& p) {
    return waitingFor(p, [&w] {
        // Both slots are passed whatever the count; w.count tells how many of them hold a
        // template.
        return FPM_WriteSmartCardWithEntranceLimit(w.userID, w.securityLevel, w.entranceLimit, w.count, w.templateSize,
                                                   w.templates[0].data(), w.duress[0], w.templates[1].data(),
                                                   w.duress[1], 0, nullptr);
    });
}

CardScan scanCardTemplate(const Progress& p) {
    CardScan s;
    // The buffer takes the largest template a module can send, not just a card slot's worth,
    // because the size is known only after the scan.
    s.templateData.assign(FPM_MAX_TEMPLATE_SIZE, 0);
    std::uint32_t size = 0;
    s.rc = waitingFor(p, [&] { return FPM_ScanTemplate(s.templateData.data(), &size, &s.quality); });
    // A card slot holds FPM_MAX_CARD_TEMPLATE_SIZE bytes: a module with larger templates cannot fill it.
    if (s.rc == 0 && (size == 0 || size > FPM_MAX_CARD_TEMPLATE_SIZE)) s.rc = FPM_ERR_DATA_ERROR;
    // Cuts the buffer to the bytes received. After any failure, including a template of unsuitable
    // size, it is empty, so callers never see partial data.
    s.templateData.resize(s.rc == 0 ? size : 0);
    return s;
}

ScanImage readScanImage() {
    ScanImage i;
    i.record.assign(FPM_MAX_IMAGE_RECORD, 0);
    i.rc = FPM_ReadImage(reinterpret_cast<ImageRecord*>(i.record.data()));
    if (i.rc != 0) i.record.clear();
    return i;
}

CardSettings readCardSettings() {
    CardSettings c;
    c.rc = FPM_GetSmartCardMode(&c.mode);
    // Noted before rc is reused by the next call. If the key options then fail, modeRead stays
    // true, optionsRead stays false and the layout is not asked for.
    c.modeRead = c.rc == 0;
    if (c.rc == 0) {
        c.rc = FPM_GetKeyOption(&c.useSecondary, &c.autoUpdate);
        c.optionsRead = c.rc == 0;
    }
    // The layout has no flag of its own: it was read exactly when the final rc is 0.
    if (c.rc == 0) c.rc = FPM_GetCardLayout(&c.layout);
    return c;
}

int changeCardMode(int mode) { return saved(FPM_SetSmartCardMode(mode)); }

int changeCardLayout(const SmartCardLayout& layout) { return saved(FPM_SetCardLayout(&layout)); }

int changePrimaryKey(const std::uint8_t* oldKey, const std::uint8_t* newKey) {
    return saved(FPM_ChangePrimaryKey(oldKey, newKey));
}

int changeSecondaryKey(const std::uint8_t* primaryKey, const std::uint8_t* newKey) {
    return saved(FPM_ChangeSecondaryKey(primaryKey, newKey));
}

int changeKeyOptions(const std::uint8_t* primaryKey, int useSecondary, int autoUpdate) {
    return saved(FPM_SetKeyOption(primaryKey, useSecondary, autoUpdate));
}

}  // namespace fpmjobs
