/*
 * Checks how HotkeyManager keeps channel ids, one per hotkey slot, as a list of strings under one
 * key of a defaults store. The table-driven tests load the fake store through managerOver, build a
 * manager on it, call channelId, slot, setDefaults or setChannel, and compare both the answers and
 * the writes the fake recorded. Reads treat the stored value as at least five entries, longer
 * lists keep their length, and one entry that is not a string voids the list. The last two tests
 * change the store between calls to show that its content alone decides the outcome.
 */
#include "fakes/FakeDefaultsStore.h"
#include "fakes/FakeHotkeyService.h"
#include "hotkeys/HotkeyManager.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using test::FakeDefaultsStore;
using test::FakeHotkeyService;
using Strings = std::vector<std::string>;
using Stored = std::optional<FakeDefaultsStore::Value>;

// Spelled out here instead of taken from HotkeyManager::kDefaultsKey, so renaming that constant's
// value makes these tests fail: lists stored under this name would no longer be found.
constexpr const char* kKey = "hotkeyChannels";

// Builds a stored array in which std::nullopt stands for an element that is not a string. That
// differs from "", which is a valid entry meaning an empty slot: { "P", "" } stays readable, while
// { "P", nullopt } reads as five empty slots.
DefaultsArray array(std::initializer_list<std::optional<std::string>> elements)
{
    return DefaultsArray(elements);
}

// GoogleTest makes one fixture per test, not per table row, so the rows of a table share both
// fakes. managerOver therefore has to reset whatever the previous row left behind.
class SlotStore : public ::testing::Test {
protected:
    // Passing std::nullopt leaves the key absent, which is a different starting point from an
    // empty array, although both read as five empty slots.
    std::shared_ptr<HotkeyManager> managerOver(const Stored& stored)
    {
        // The whole map is emptied, not only kKey, because some tests compare the complete store
        // before and after a call.
        defaults.values.clear();
        if (stored) {
            defaults.values[kKey] = *stored;
        }
        // The write records are reset before the manager exists, so a write made during its
        // creation would count against the case.
        defaults.writes = 0;
        defaults.arrayWrites.clear();
        return HotkeyManager::create(hotkeys, defaults);
    }

    FakeHotkeyService hotkeys;
    FakeDefaultsStore defaults;
};

// Reading pads a short list to five slots but never cuts a long one: { "P" } answers for slots 0
// to 4, and seven entries answer for 0 to 6. The padding exists only in the answer, as the write
// count at the end of each case shows.
TEST_F(SlotStore, ReadingNormalisesWhatIsStoredAndNeverWrites)
{
    struct Case {
        const char* name;
        Stored stored;
        // The ids read for slots 0 … expected.size()-1 ("" for none).
        Strings expected;
    };
    // Five is the smallest number of slots a read offers, whatever the store holds.
    const Strings none5(5, "");
    const Case cases[] = {
        { "nothing stored", std::nullopt, none5 },
        { "empty array", array({}), none5 },
        { "one entry is padded", array({ "P" }), { "P", "", "", "", "" } },
        { "five entries", array({ "P", "Q", "R", "S", "T" }), { "P", "Q", "R", "S", "T" } },
        { "seven entries are all read", array({ "", "", "", "", "", "", "X" }), { "", "", "", "", "", "", "X" } },
        { "blanks are an id", array({ "   ", "" }), { "   ", "", "", "", "" } },
        { "numbers only", array({ std::nullopt, std::nullopt }), none5 },
        { "one number among strings spoils all", array({ "P", "Q", std::nullopt, "S", "T", "U" }), none5 },
        { "a single string is not an array", FakeDefaultsStore::Value(std::string("P")), none5 },
        { "some other value", FakeDefaultsStore::Value(FakeDefaultsStore::OtherValue {}), none5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto manager = managerOver(c.stored);
        for (std::size_t slot = 0; slot < c.expected.size(); ++slot) {
            const auto id = manager->channelId(static_cast<int>(slot));
            // value_or("") cannot tell an empty id from no id, so the next check adds that an
            // empty entry must come back as no value. Three blanks do count as an id, because only
            // the zero-length string means none.
            EXPECT_EQ(id.value_or(""), c.expected[slot]) << "slot " << slot;
            EXPECT_EQ(id.has_value(), !c.expected[slot].empty()) << "slot " << slot;
        }
        // Just past the list, and below it.
        EXPECT_FALSE(manager->channelId(static_cast<int>(c.expected.size())));
        EXPECT_FALSE(manager->channelId(-1));
        // The smallest int has to be written as a subtraction, since 2147483648 does not fit a
        // 32-bit int and negating it would give a wider type.
        EXPECT_FALSE(manager->channelId(-2147483647 - 1));
        EXPECT_EQ(defaults.writes, 0);
    }
}

// The search runs over the normalised list from slot 0 upwards and includes entries past the
// fifth. With { "P", "Q", "P", "", "" } the id "P" is at 0 and 2, and 0 is returned. A voided
// array finds nothing, even for an id it visibly contains.
TEST_F(SlotStore, ReverseLookupReturnsTheLowestSlotOverTheWholeList)
{
    struct Case {
        const char* name;
        Stored stored;
        std::string id;
        std::optional<int> expected;
    };
    const Case cases[] = {
        { "nothing stored", std::nullopt, "orvane_pulse", std::nullopt },
        { "held twice", array({ "P", "Q", "P", "", "" }), "P", 0 },
        { "held by slot 3 only", array({ "", "", "", "P", "" }), "P", 3 },
        { "past the fifth entry", array({ "", "", "", "", "", "", "X" }), "X", 6 },
        { "whole-string comparison", array({ "orvane_pulse", "", "", "", "" }), "orvane_puls", std::nullopt },
        { "case matters", array({ "orvane_pulse", "", "", "", "" }), "Orvane_pulse", std::nullopt },
        { "spoilt array", array({ "P", std::nullopt }), "P", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto manager = managerOver(c.stored);
        EXPECT_EQ(manager->slot(c.id), c.expected);
        EXPECT_EQ(defaults.writes, 0);
    }
}

// Seeding stores the whole list again after each id it is given, so three ids produce three
// writes, each one slot further. An empty id still causes a write, which is why { "P", "", "R" }
// yields the same list twice in a row. At most five ids are taken, and a single non-empty entry at
// any position, even the seventh, stops seeding before the first write.
TEST_F(SlotStore, SeedingWritesOnlyWhenEverySlotIsEmpty)
{
    struct Case {
        const char* name;
        Stored stored;
        Strings given;
        // The successive values written; empty when nothing may be written.
        std::vector<Strings> writes;
    };
    const Strings pqr { "P", "Q", "R" };
    const Case cases[] = {
        { "nothing stored", std::nullopt, pqr,
            { { "P", "", "", "", "" }, { "P", "Q", "", "", "" }, { "P", "Q", "R", "", "" } } },
        { "five empty entries", array({ "", "", "", "", "" }), pqr,
            { { "P", "", "", "", "" }, { "P", "Q", "", "", "" }, { "P", "Q", "R", "", "" } } },
        { "one entry assigned", array({ "P" }), { "X", "Y" }, {} },
        { "only slot 4 assigned, even to a stranger", array({ "", "", "", "", "not_a_station" }), pqr, {} },
        { "seven empty entries keep their length", array({ "", "", "", "", "", "", "" }), pqr,
            { { "P", "", "", "", "", "", "" }, { "P", "Q", "", "", "", "", "" }, { "P", "Q", "R", "", "", "", "" } } },
        { "only entry 6 of seven assigned", array({ "", "", "", "", "", "", "X" }), pqr, {} },
        { "seven ids given: five written", std::nullopt, { "A", "B", "C", "D", "E", "F", "G" },
            { { "A", "", "", "", "" }, { "A", "B", "", "", "" }, { "A", "B", "C", "", "" }, { "A", "B", "C", "D", "" },
                { "A", "B", "C", "D", "E" } } },
        { "no ids given", std::nullopt, {}, {} },
        { "an empty id leaves its slot empty", std::nullopt, { "P", "", "R" },
            { { "P", "", "", "", "" }, { "P", "", "", "", "" }, { "P", "", "R", "", "" } } },
        { "a spoilt array is replaced by clean strings", array({ "P", std::nullopt, "Q" }), { "X" },
            { { "X", "", "", "", "" } } },
        { "a single string reads as nothing stored", FakeDefaultsStore::Value(std::string("P")), { "X" },
            { { "X", "", "", "", "" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto manager = managerOver(c.stored);
        // A copy of the full store, so that a change under another key or a removed value is
        // noticed too, not just a changed list.
        const auto before = defaults.values;
        manager->setDefaults(c.given);
        EXPECT_EQ(defaults.arrayWrites, c.writes);
        if (c.writes.empty()) {
            EXPECT_EQ(defaults.writes, 0);
            EXPECT_TRUE(defaults.values == before);
        } else {
            // The intermediate lists matter only as a sequence; what remains stored must be the
            // last of them.
            EXPECT_EQ(defaults.strings(kKey), c.writes.back());
        }
    }
}

// The valid slots are those of the normalised list, not a fixed five: slot 5 is refused for a
// five-entry list, while slot 6 is accepted when seven are stored. Assigning a station does not
// remove it from another slot, so putting "P" in slot 3 leaves it in slot 0 as well.
TEST_F(SlotStore, AssignmentReplacesOneEntryAndWritesTheWholeListOnce)
{
    struct Case {
        const char* name;
        Stored stored;
        std::optional<std::string> id;
        int slot;
        std::optional<Strings> written; // none: nothing may be written
    };
    const Case cases[] = {
        { "clear slot 2", array({ "P", "Q", "R", "", "" }), std::nullopt, 2, Strings { "P", "Q", "", "", "" } },
        { "slot 4 over nothing stored", std::nullopt, "X", 4, Strings { "", "", "", "", "X" } },
        { "a station held elsewhere", array({ "P", "Q", "R", "", "" }), "P", 3, Strings { "P", "Q", "R", "P", "" } },
        { "the same station again", array({ "P", "Q", "R", "", "" }), "Q", 1, Strings { "P", "Q", "R", "", "" } },
        { "a short list is written padded", array({ "P" }), "X", 2, Strings { "P", "", "X", "", "" } },
        { "a long list stays long", array({ "", "", "", "", "", "", "X" }), "Y", 6,
            Strings { "", "", "", "", "", "", "Y" } },
        { "a spoilt array is replaced", array({ "P", std::nullopt }), "X", 1, Strings { "", "X", "", "", "" } },
        { "an id the catalogue lacks is stored", std::nullopt, "not_a_station", 0,
            Strings { "not_a_station", "", "", "", "" } },
        { "negative slot is ignored", array({ "P", "Q", "R", "", "" }), "X", -1, std::nullopt },
        { "slot past the list is ignored", array({ "P", "Q", "R", "", "" }), "X", 5, std::nullopt },
        { "huge slot is ignored", std::nullopt, "X", 2147483647, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto manager = managerOver(c.stored);
        const auto before = defaults.values;
        manager->setChannel(c.id, c.slot);
        if (c.written) {
            // Exactly one write is expected even when the slot already holds the same id, as in
            // the case that puts "Q" back into slot 1.
            EXPECT_EQ(defaults.writes, 1);
            EXPECT_EQ(defaults.strings(kKey), c.written);
            // For a cleared slot c.id is nullopt, so this also checks that the stored "" reads
            // back as no id.
            EXPECT_EQ(manager->channelId(c.slot), c.id);
        } else {
            EXPECT_EQ(defaults.writes, 0);
            EXPECT_TRUE(defaults.values == before);
        }
    }
}

// Seeding goes by the stored entries alone and keeps no mark that it has run before. Clearing
// every slot therefore does not last: the next setDefaults fills them again.
TEST_F(SlotStore, ClearedSlotsAreSeededAgainAtTheNextStart)
{
    auto manager = managerOver(std::nullopt);
    manager->setDefaults({ "P", "Q", "R" });
    for (int slot = 0; slot < 3; ++slot) {
        manager->setChannel(std::nullopt, slot);
    }
    // Clearing leaves the key in place with five empty strings; it does not remove it.
    EXPECT_EQ(defaults.strings(kKey), Strings(5, ""));

    // The next run finds an emptied store, which looks like a fresh one.
    manager = HotkeyManager::create(hotkeys, defaults);
    manager->setDefaults({ "P", "Q", "R" });
    EXPECT_EQ(defaults.strings(kKey), (Strings { "P", "Q", "R", "", "" }));
}

// The manager must not hold a copy of the list, because the store can change behind it while it
// lives.
TEST_F(SlotStore, EveryOperationReadsTheStoreAfresh)
{
    const auto manager = managerOver(array({ "P", "", "", "", "" }));
    EXPECT_EQ(manager->channelId(0), "P");
    defaults.storeStrings(kKey, { "", "Z", "", "", "" });
    EXPECT_FALSE(manager->channelId(0));
    EXPECT_EQ(manager->slot("Z"), 1);
    // The assignment starts from the list stored at this moment, so "Z" survives and the earlier
    // "P" does not return. A manager working from a cached list would write { "P", "", "Y", "", ""
    // }.
    manager->setChannel("Y", 2);
    EXPECT_EQ(defaults.strings(kKey), (Strings { "", "Z", "Y", "", "" }));
}

} // namespace
} // namespace orvane
