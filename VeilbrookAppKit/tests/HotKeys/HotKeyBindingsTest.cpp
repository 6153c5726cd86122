/*
 * Fixes how the stored text of shortcut overrides is read, written and merged with the six default
 * bindings. An override either replaces the shortcut of its action or, as null, unbinds it, and
 * text that cannot be read as a whole leaves the defaults in force. The names, numbers and
 * modifier bits are spelled out as literals because they are stored or used for registration, so a
 * change to them shows up here. The last tests cover the search for conflicts between actions and
 * the combinations that may not be taken.
 */
#include "VeilbrookAppKit/HotKeyBindings.h"

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// Sums of the modifier bits checked below: 512 + 256 = 768 here, 2048 + 256 = 2304 and 2048 + 512
// + 256 = 2816 in the next two.
constexpr std::uint32_t kShiftCommand = 768;
constexpr std::uint32_t kOptionCommand = 2304;
constexpr std::uint32_t kOptionShiftCommand = 2816;

HotKeySpec spec(std::uint32_t code, std::uint32_t modifiers)
{
    return { code, HotKeyModifiers { modifiers } };
}

// Written out by hand instead of taken from defaultsByAction(), so that a changed default is
// noticed. Full screen capture and recording share key 19 and differ only in the option bit.
HotKeyBindingMap defaults()
{
    return {
        { HotKeyAction::redactClipboard, spec(15, kOptionCommand) },
        { HotKeyAction::captureArea, spec(18, kShiftCommand) },
        { HotKeyAction::captureWindow, spec(22, kShiftCommand) },
        { HotKeyAction::captureFullscreen, spec(19, kShiftCommand) },
        { HotKeyAction::captureScrolling, spec(26, kShiftCommand) },
        { HotKeyAction::record, spec(19, kOptionShiftCommand) },
    };
}

} // namespace

TEST(HotKeyBindings, ActionsKeepTheirStoredNamesAndRegistrationNumbersInDeclarationOrder)
{
    const char* names[]
        = { "redactClipboard", "captureArea", "captureWindow", "captureFullscreen", "captureScrolling", "record" };
    // The names are looked up by position, so a new action needs its name at the same place in the
    // list, or the loop reads past its end.
    for (std::size_t i = 0; i < allHotKeyActions.size(); ++i) {
        EXPECT_EQ(rawValue(allHotKeyActions[i]), QString::fromLatin1(names[i]));
        EXPECT_EQ(fromRawValue<HotKeyAction>(QString::fromLatin1(names[i])), allHotKeyActions[i]);
        // Numbers start at 1, which gives redactClipboard 1 and record 6.
        EXPECT_EQ(registrationNumber(allHotKeyActions[i]), i + 1);
    }
    // Names are matched with their case, so "Record" is not "record".
    EXPECT_FALSE(fromRawValue<HotKeyAction>(QStringLiteral("Record")));
    EXPECT_FALSE(fromRawValue<HotKeyAction>(QStringLiteral("captureRegion")));
}

TEST(HotKeyBindings, ModifierBitsAreTheStoredValuesAndCarryUnknownBits)
{
    EXPECT_EQ(HotKeyModifiers::command().rawValue, 256u);
    EXPECT_EQ(HotKeyModifiers::shift().rawValue, 512u);
    EXPECT_EQ(HotKeyModifiers::option().rawValue, 2048u);
    EXPECT_EQ(HotKeyModifiers::control().rawValue, 4096u);
    const HotKeyModifiers all = HotKeyModifiers::command() | HotKeyModifiers::shift() | HotKeyModifiers::option()
        | HotKeyModifiers::control();
    EXPECT_TRUE(all.contains(HotKeyModifiers::shift() | HotKeyModifiers::control()));
    EXPECT_TRUE((HotKeyModifiers::shift()).isSubset(all));
    // All four bits make 6912, and taking command's 256 away leaves 6656.
    EXPECT_EQ((all - HotKeyModifiers::command()).rawValue, 2048u + 512u + 4096u);
    EXPECT_TRUE(HotKeyModifiers {}.isEmpty());
    // The bit 0x1 belongs to none of the four modifiers and still survives the union: 0x101 with
    // 0x200 gives 0x301.
    const HotKeyModifiers odd { 0x100 | 0x1 };
    EXPECT_EQ((odd | HotKeyModifiers::shift()).rawValue, 0x301u);
}

TEST(HotKeyBindings, MissingEmptyOrBrokenStoredValuesGiveTheSixDefaults)
{
    EXPECT_EQ(HotKeyBindings::defaultsByAction(), defaults());
    // One bad member discards the whole text, not just itself: in the row with captureRegion the
    // valid null for record is dropped too, and record keeps its default. The number 4294967296 is
    // one more than 32 bits hold. The empty object is valid but overrides nothing.
    const QString broken[] = {
        "",
        "{}",
        "garbage",
        "[]",
        "null",
        R"({"record":{"keyCode":19}})",
        R"({"record":{"modifiers":768}})",
        R"({"record":{"keyCode":-1,"modifiers":768}})",
        R"({"record":{"keyCode":4294967296,"modifiers":768}})",
        R"({"record":{"keyCode":"19","modifiers":768}})",
        R"({"record":{"keyCode":19.5,"modifiers":768}})",
        R"({"record":true})",
        // An unknown member still has to be a spec or null.
        R"({"record":null,"captureRegion":7})",
        R"({"record":null)",
    };
    for (const QString& text : broken)
        EXPECT_EQ(HotKeyBindings::effective(text), defaults()) << text.toStdString();
}

TEST(HotKeyBindings, OverridesReplaceOrUnbindTheirActionsAndUnknownNamesAreIgnored)
{
    auto unbound = defaults();
    // An unbound action is absent from the result; it is not kept with an empty shortcut.
    unbound.erase(HotKeyAction::record);
    EXPECT_EQ(HotKeyBindings::effective(R"({"record":null})"), unbound);

    auto moved = defaults();
    moved[HotKeyAction::captureArea] = spec(96, 0);
    // An unknown name is skipped without harm to the rest as long as its value has a valid form.
    // Modifiers of 0 are a valid shortcut, a key pressed alone.
    EXPECT_EQ(HotKeyBindings::effective(R"({"captureArea":{"keyCode":96,"modifiers":0},"oldAction":null})"), moved);
    EXPECT_EQ(HotKeyBindings::effective(R"({"captureArea":{"keyCode":96,"extra":1,"modifiers":0}})"), moved);

    // Unbinding all six gives an empty map, unlike an empty text, which gives the defaults.
    const auto none = HotKeyBindings::effective(R"({"redactClipboard":null,"captureArea":null,"captureWindow":null,
        "captureFullscreen":null,"captureScrolling":null,"record":null})");
    EXPECT_TRUE(none.empty());
}

TEST(HotKeyBindings, EncodingIsCompactSortedAndReadsBack)
{
    const HotKeyOverrideMap map { { HotKeyAction::record, std::nullopt },
        { HotKeyAction::captureArea, spec(18, kOptionCommand) } };
    const QString text = HotKeyBindings::encodeOverrides(map);
    EXPECT_EQ(text, QStringLiteral(R"({"captureArea":{"keyCode":18,"modifiers":2304},"record":null})"));
    EXPECT_EQ(HotKeyBindings::overrides(text), map);
    EXPECT_EQ(HotKeyBindings::encodeOverrides({}), QStringLiteral("{}"));
    // The largest 32-bit value in both fields has to survive the round trip, which it would not do
    // through a signed 32-bit number.
    const HotKeyOverrideMap wide { { HotKeyAction::redactClipboard, spec(4294967295u, 4294967295u) } };
    EXPECT_EQ(HotKeyBindings::overrides(HotKeyBindings::encodeOverrides(wide)), wide);
}

TEST(HotKeyBindings, FindsTheOtherActionHoldingAShortcut)
{
    const auto bindings = defaults();
    // The third argument names an action to leave out, so giving an action the shortcut it already
    // has is no conflict.
    EXPECT_EQ(
        HotKeyBindings::actionBound(spec(19, kShiftCommand), bindings, HotKeyAction::captureFullscreen), std::nullopt);
    EXPECT_EQ(HotKeyBindings::actionBound(spec(19, kShiftCommand), bindings, HotKeyAction::captureArea),
        HotKeyAction::captureFullscreen);
    EXPECT_EQ(HotKeyBindings::actionBound(spec(19, kOptionShiftCommand), bindings), HotKeyAction::record);
    // Key 15 is bound, but with option and command: key and modifiers both have to match.
    EXPECT_EQ(HotKeyBindings::actionBound(spec(15, kShiftCommand), bindings), std::nullopt);
    // Two actions on one shortcut: the first in declaration order answers.
    auto doubled = bindings;
    doubled[HotKeyAction::record] = spec(18, kShiftCommand);
    EXPECT_EQ(HotKeyBindings::actionBound(spec(18, kShiftCommand), doubled), HotKeyAction::captureArea);
    // With captureArea left out, the search goes on to the next holder.
    EXPECT_EQ(
        HotKeyBindings::actionBound(spec(18, kShiftCommand), doubled, HotKeyAction::captureArea), HotKeyAction::record);
}

TEST(HotKeyBindings, ReservedHoldsTheScreenshotCombinationsAndNoDefault)
{
    const auto& reserved = HotKeyBindings::systemReserved();
    // The default captures use the same modifiers with keys 18, 19, 22 and 26, so a default moved
    // onto one of these three fails the last loop.
    for (const std::uint32_t code : { 20u, 21u, 23u })
        EXPECT_TRUE(reserved.contains(spec(code, kShiftCommand))) << code;
    for (const std::uint32_t modifiers : { 0u, 512u, 2048u, 256u, 768u, 2304u, 4096u, 4096u + 512u })
        EXPECT_TRUE(reserved.contains(spec(HotKeyBindings::printKeyCode, modifiers))) << modifiers;
    for (const auto& [action, bound] : defaults())
        EXPECT_FALSE(reserved.contains(bound)) << rawValue(action).toStdString();
}
