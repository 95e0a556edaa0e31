/* SPDX-License-Identifier: Apache-2.0 */
// Smart card work, as plain C++ on top of libfpm: reading, writing and formatting a card (each waits
// for a card on the reader), scanning a finger for a card template, the image of that scan, and the
// card settings (mode, layout, site keys) of the card setup. The waits are marked through
// Progress::waiting() so that a caller can cancel them on the module. For the windowed tool and the
// command line alike.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "fpm/fpm.h"
#include "jobs/progress.h"

namespace fpmjobs {

using CardTemplate = std::array<std::uint8_t, FPM_MAX_CARD_TEMPLATE_SIZE>;

// What readCard() got: the header, both template slots, the access groups.
struct CardContents {
    int rc = 0;
    SmartCardHeader header{};
    CardTemplate template1{}, template2{};
    int groupCount = 0;
    std::array<std::uint8_t, FPM_MAX_ACCESS_GROUPS> groups{};
};

// Waits for a card and reads it with its access groups (FPM_ReadSmartCardWithAG()).
CardContents readCard(const Progress& p = {});

// Waits for a card and formats it (`flag` goes to the module). Returns 0 or the error.
int formatCard(int flag, const Progress& p = {});

// A card to write: one or two templates (the first `count` of `templates`) of `templateSize` bytes.
struct CardWrite {
    std::uint32_t userID = 0;
    int securityLevel = 0;  // card code: 0 reader default, 1 to 10, 11 and 12
    int entranceLimit = 0;  // 0: none
    int count = 0;          // templates: 0 to 2
    std::uint32_t templateSize = 0;
    std::array<CardTemplate, 2> templates{};
    std::array<int, 2> duress{};
};

// Waits for a card and writes it (FPM_WriteSmartCardWithEntranceLimit(), no access groups).
// Returns 0 or the error.
int writeCard(const CardWrite& w, const Progress& p = {});

// A finger scanned for a card: its template (at most a card slot's size) and the image quality.
struct CardScan {
    int rc = 0;
    std::vector<std::uint8_t> templateData;
    std::uint32_t quality = 0;
};

// Waits for a finger and reads its template without storing it. A template that a card slot
// cannot hold (empty, or larger than FPM_MAX_CARD_TEMPLATE_SIZE: a module with larger templates)
// gives FPM_ERR_DATA_ERROR.
CardScan scanCardTemplate(const Progress& p = {});

// The image of the module's last scan, as a record of FPM_MAX_IMAGE_RECORD bytes (empty on failure).
struct ScanImage {
    int rc = 0;
    std::vector<std::uint8_t> record;
};
ScanImage readScanImage();

// The card settings as the module answered them; rc is the first failure (what was read before it
// is kept: the mode, then the key options, then the layout).
struct CardSettings {
    int rc = 0;
    bool modeRead = false, optionsRead = false;
    int mode = 0, useSecondary = 0, autoUpdate = 0;
    SmartCardLayout layout{};
};
CardSettings readCardSettings();

// Changes of the card settings. A change the module took is saved over a power cycle (the save's own
// result is not returned: the change is made). Keys are FPM_SITE_KEY_SIZE bytes. Each returns 0 or
// the change's error.
int changeCardMode(int mode);
int changeCardLayout(const SmartCardLayout& layout);
int changePrimaryKey(const std::uint8_t* oldKey, const std::uint8_t* newKey);
int changeSecondaryKey(const std::uint8_t* primaryKey, const std::uint8_t* newKey);
int changeKeyOptions(const std::uint8_t* primaryKey, int useSecondary, int autoUpdate);

}  // namespace fpmjobs
