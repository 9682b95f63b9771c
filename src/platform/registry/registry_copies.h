// The two copies of the registry side by side: the live one, which the
// device's programs see now, and the saved one, which a restart goes back
// to. Also the driver values that each save stored, recorded with the save,
// so that the list of saves can say which Ethernet address each one kept.
//
// Failures say what went wrong, as registry_admin.h does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry/registry_tree.h"

namespace kx {

// Both copies, read in one transaction so that they show one moment. Every
// key of each, the roots included, parents before their subkeys and
// subkeys in name order; values in the order they were first set.
struct RegistryCopies {
    std::vector<RegistryKey> live;
    std::vector<RegistryKey> saved;
};
Result<RegistryCopies> readRegistryCopies();

// A value of a board family's Ethernet driver (common/device_facts.h) as a
// save stored it.
struct SavedDriverValue {
    int64_t saveId = 0; // SaveRun::id
    std::u16string keyPath;
    RegistryValue value;
};

// Records the driver values that the live registry holds now as those of
// the save `saveId`; called inside the save's write transaction.
Result<> recordDriverValues(RegistryDatabase& db, int64_t saveId);
// The driver values recorded for every save, by save; saves made before
// values were recorded have none, and `recorded` tells whether the list of
// records exists at all.
struct SavedDriverValues {
    std::vector<SavedDriverValue> values;
    bool recorded = false;
};
Result<SavedDriverValues> savedDriverValues();

} // namespace kx
