// The kept listing of a folder: names found without regard to case, through
// every add and remove a change notice makes, however many.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/utf.h"
#include "files/folder_listing.h"

namespace {

// Looks up name (given in UTF-8) and returns the host name of every entry it matches, sorted so
// the checks do not depend on the listing's order.
std::vector<std::string> hostNamesOf(const kx::Listing& listing, const std::string& name) {
    std::vector<std::string> found;
    for (const kx::ListedEntry& e : listing.named(kx::fromUtf8(name))) {
        found.push_back(e.hostName);
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(FolderListing, FindsEveryNameThroughGrowthRemovalsAndReuse) {
    kx::Listing listing;
    const int count = 5000;
    auto nameOf = [](int i) { return "File" + std::to_string(i) + ".TXT"; };
    for (int i = 0; i < count; ++i) {
        listing.add(nameOf(i));
    }
    // Had a second entry been added, the lookup for name 7 would return its host name twice.
    listing.add(nameOf(7)); // already there: no second entry
    for (int i = 0; i < count; i += 3) {
        listing.remove(nameOf(i));
    }
    listing.remove("not there");
    // Multiples of 6 are a subset of the removed multiples of 3. For example, 3 stays gone, 6
    // comes back and 7 was never removed.
    for (int i = 0; i < count; i += 6) {
        listing.add(nameOf(i)); // back, in slots the removals freed
    }
    size_t live = 0;
    for (int i = 0; i < count; ++i) {
        const bool present = i % 3 != 0 || i % 6 == 0;
        live += present ? 1 : 0;
        std::string lower = "file" + std::to_string(i) + ".txt";
        EXPECT_EQ(hostNamesOf(listing, lower),
                  present ? std::vector<std::string>{nameOf(i)} : std::vector<std::string>{})
            << i;
    }
    // 1667 multiples of 3 below 5000 were removed and 834 multiples of 6 came back, so 5000 - 1667
    // + 834 = 4167 entries remain.
    EXPECT_EQ(listing.size(), live);
}

TEST(FolderListing, KeepsEveryHostNameThatDiffersOnlyInCase) {
    kx::Listing listing;
    for (const char* name : {"Entry.txt", "ENTRY.TXT", "entry.txt", "Other",
                             "\xc3\x89t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.TXT"}) {
        listing.add(name);
    }
    // All three host names that differ only in case match one query.
    EXPECT_EQ(hostNamesOf(listing, "eNtRy.TxT"),
              (std::vector<std::string>{"ENTRY.TXT", "Entry.txt", "entry.txt"}));
    // Latin-1 capitals fold as on the target.
    EXPECT_EQ(hostNamesOf(listing, "\xc3\xa9t\xc3\xa9.txt"),
              (std::vector<std::string>{"\xc3\x89t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.TXT"}));
    // Removal takes the exact host name and drops only that entry; the other two case variants
    // stay.
    listing.remove("Entry.txt");
    EXPECT_EQ(hostNamesOf(listing, "entry.txt"),
              (std::vector<std::string>{"ENTRY.TXT", "entry.txt"}));
    // Lookup matches whole names, so "entry" does not match "entry.txt".
    EXPECT_TRUE(hostNamesOf(listing, "entry").empty());
}

} // namespace
