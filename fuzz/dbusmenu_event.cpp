// What a StatusNotifierItem host can send to the status menu: dbusmenu events with any ids and
// event names, and the menu's actions, over the real menu logic. Any bus peer may
// call these, so a call that names no entry, or an action no entry carries, must
// change nothing.
#include "Check.h"
#include "catalogue/OrvaneChannel.h"
#include "fakes/FakePlatform.h"
#include "hotkeys/HotkeyManager.h"
#include "menu/MenuManager.h"
#include "playback/AudioPlayer.h"
#include "tray/DBusMenuExporter.h"
#include "tray/DBusMenuLayout.h"
#include "tray/MenuActivation.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace orvane;

const std::vector<OrvaneChannel>& catalogue()
{
    return OrvaneChannel::allChannels();
}

// The status item of the tray: each menu goes to the dbusmenu exporter.
class ExportedStatusItem : public StatusItem {
public:
    StatusItemButton* button() override { return &button_; }
    void setMenu(MenuModel menu) override
    {
        model = std::make_shared<const MenuModel>(std::move(menu));
        if (exporter)
            exporter->setMenu(model);
    }

    os::DBusMenuExporter* exporter = nullptr;
    std::shared_ptr<const MenuModel> model;

private:
    test::FakeStatusButton button_;
};

class CountingApplication : public Application {
public:
    void terminate() override { ++terminations; }
    int terminations = 0;
};

// What a menu action can change.
struct State {
    std::optional<std::string> current;
    bool playing = false;
    std::optional<DefaultsArray> slots;
    std::size_t requests = 0;
    int terminations = 0;
    bool operator==(const State&) const = default;
};

struct World {
    test::FakePlatform fake;
    std::shared_ptr<ExportedStatusItem> statusItem = std::make_shared<ExportedStatusItem>();
    std::shared_ptr<AudioPlayer> player = AudioPlayer::create(AudioPlayer::Services {
        fake.media, fake.nowPlaying, fake.remoteCommands, fake.http, fake.mainThread, fake.platform.streams });
    CountingApplication application;
    // No bus: calls reach the exporter as GDBus hands them over, already checked against the
    // interface's signatures.
    os::DBusMenuExporter exporter { nullptr, os::DBusMenuExporter::kObjectPath,
        [this](const MenuEntry& entry) { os::performMenuEntry(entry, application); } };
    std::shared_ptr<MenuManager> manager;

    World()
    {
        statusItem->exporter = &exporter;
        manager = MenuManager::create(statusItem, player,
            MenuManager::Services { fake.hotkeys, fake.defaults, fake.loginItem, fake.text, fake.updaters });
        manager->start();
        exporter.flush();
    }

    State state() const
    {
        const auto& current = player->currentChannel();
        return State { current ? std::optional(current->id) : std::nullopt, player->isPlaying(),
            fake.defaults.arrayForKey(HotkeyManager::kDefaultsKey), fake.http.requests.size(),
            application.terminations };
    }

    // Every slot names a station of the catalogue or none; the current station is one of them.
    void checkConsistent() const
    {
        const State now = state();
        FUZZ_CHECK(!now.current || channelWithId(catalogue(), *now.current));
        FUZZ_CHECK(now.slots && now.slots->size() == HotkeyManager::kSlotCount);
        for (const auto& id : *now.slots)
            FUZZ_CHECK(id && (id->empty() || channelWithId(catalogue(), *id)));
    }
};

bool inCatalogue(const std::string& id)
{
    return channelWithId(catalogue(), id).has_value();
}

// What the action must do, judged independently of the menu code.
void checkAction(const State& before, const State& after, const MenuAction& action)
{
    if (const auto* assignment = std::get_if<AssignSlot>(&action)) {
        const bool valid = assignment->slot >= 0 && assignment->slot < HotkeyManager::kSlotCount
            && (!assignment->stationId || inCatalogue(*assignment->stationId));
        if (!valid) {
            FUZZ_CHECK(after == before);
            return;
        }
        FUZZ_CHECK(after.slots->at(std::size_t(assignment->slot)) == assignment->stationId.value_or(""));
        FUZZ_CHECK(after.current == before.current);
    } else if (const auto* station = std::get_if<ChooseStation>(&action)) {
        if (!inCatalogue(station->stationId)) {
            FUZZ_CHECK(after == before);
            return;
        }
        FUZZ_CHECK(after.current == station->stationId);
        FUZZ_CHECK(after.slots == before.slots);
    } else if (isCommand(action, MenuCommand::quit)) {
        FUZZ_CHECK(after.terminations == before.terminations + 1);
    }
}

int anyId(FuzzedDataProvider& input)
{
    // Mostly ids near the menu's, sometimes any at all.
    return input.ConsumeBool() ? input.ConsumeIntegralInRange<int>(-2, 400) : input.ConsumeIntegral<int>();
}

// Any text a peer can send: D-Bus strings are UTF-8, the bus refuses anything else.
std::string anyText(FuzzedDataProvider& input, std::size_t length)
{
    const std::string bytes = input.ConsumeRandomLengthString(length);
    const os::GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    return valid.get();
}

std::string anyEventId(FuzzedDataProvider& input)
{
    return input.ConsumeBool() ? std::string("clicked") : anyText(input, 16);
}

GVariant* anyData(FuzzedDataProvider& input)
{
    return g_variant_new_variant(g_variant_new_string(anyText(input, 64).c_str()));
}

// Runs the work queued for the next turn of the event loop (activations, signals).
void runQueued()
{
    while (g_main_context_iteration(nullptr, FALSE)) { }
}

// The call as the bus would hand it over; the reply or error as the peer would get it.
os::DBusMenuExporter::Reply call(os::DBusMenuExporter& exporter, const char* method, GVariant* arguments)
{
    const os::GVariantRef owned(arguments);
    os::DBusMenuExporter::Reply reply = exporter.call(method, owned.get());
    FUZZ_CHECK((reply.errorName == nullptr) == static_cast<bool>(reply.value));
    return reply;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    World world;
    world.checkConsistent();

    for (int step = 0; step < 32 && input.remaining_bytes() > 0; ++step) {
        const State before = world.state();
        const auto model = world.statusItem->model;
        const uint revision = world.exporter.revision();
        // The exporter's own: ids carry over from one layout to the next where entries stay.
        const os::DBusMenuLayout layout = world.exporter.layout();

        switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0: {
            const int id = anyId(input);
            const std::string eventId = anyEventId(input);
            GVariant* data = anyData(input);
            call(world.exporter, "Event",
                g_variant_new("(is@vu)", id, eventId.c_str(), data, input.ConsumeIntegral<uint32_t>()));
            runQueued();
            const MenuEntry* entry = layout.entry(id);
            if (eventId != "clicked" || entry == nullptr || entry->isSeparator) {
                FUZZ_CHECK(world.state() == before && world.exporter.revision() == revision);
            } else {
                checkAction(before, world.state(), entry->action);
            }
            break;
        }
        case 1: {
            GVariantBuilder events;
            g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
            std::vector<int> ids;
            bool anyClick = false;
            for (int i = input.ConsumeIntegralInRange(0, 4); i > 0; --i) {
                const int id = anyId(input);
                const std::string eventId = anyEventId(input);
                anyClick |= eventId == "clicked" && layout.entry(id) != nullptr;
                g_variant_builder_add(&events, "(is@vu)", id, eventId.c_str(), anyData(input), 0u);
                ids.push_back(id);
            }
            const os::DBusMenuExporter::Reply reply
                = call(world.exporter, "EventGroup", g_variant_new("(a(isvu))", &events));
            runQueued();
            // The ids it cannot find come back; when it finds none, the whole call is refused.
            const bool allUnknown
                = !ids.empty() && std::none_of(ids.begin(), ids.end(), [&](int id) { return layout.contains(id); });
            FUZZ_CHECK(static_cast<bool>(reply.value) == !allUnknown);
            if (reply.value) {
                const os::GVariantRef errors(g_variant_get_child_value(reply.value.get(), 0));
                const std::vector<int32_t> idErrors = os::idsOf(errors.get());
                for (const int id : ids) {
                    const bool reported = std::find(idErrors.begin(), idErrors.end(), id) != idErrors.end();
                    FUZZ_CHECK(reported == !layout.contains(id));
                }
            }
            if (!anyClick)
                FUZZ_CHECK(world.state() == before && world.exporter.revision() == revision);
            break;
        }
        case 2: {
            const int id = anyId(input);
            const os::DBusMenuExporter::Reply shown = call(world.exporter, "AboutToShow", g_variant_new("(i)", id));
            FUZZ_CHECK(static_cast<bool>(shown.value) == layout.contains(id));
            if (shown.value) {
                gboolean needUpdate = FALSE;
                g_variant_get(shown.value.get(), "(b)", &needUpdate);
                FUZZ_CHECK(static_cast<bool>(needUpdate) == !layout.childrenSent(id));
            }
            const std::vector<int32_t> group { id, anyId(input) };
            call(world.exporter, "AboutToShowGroup", g_variant_new("(@ai)", os::idsVariant(group)));
            const std::string name = anyText(input, 16);
            call(world.exporter, "GetProperty", g_variant_new("(is)", anyId(input), name.c_str()));
            call(world.exporter, "GetGroupProperties",
                g_variant_new("(@ai@as)", os::idsVariant({ anyId(input) }), os::stringsVariant({})));
            call(world.exporter, "GetLayout",
                g_variant_new("(ii@as)", anyId(input), input.ConsumeIntegralInRange(-2, 3), os::stringsVariant({})));
            runQueued();
            FUZZ_CHECK(world.state() == before && world.exporter.revision() == revision);
            break;
        }
        case 3:
        case 4: {
            // An action no entry carries reaches the manager the same way an entry's does.
            const std::string id = input.ConsumeBool()
                ? catalogue()[input.ConsumeIntegralInRange<std::size_t>(0, catalogue().size() - 1)].id
                : anyText(input, 24);
            MenuAction action;
            if (input.ConsumeBool()) {
                const int slot
                    = input.ConsumeBool() ? input.ConsumeIntegralInRange(-2, 7) : input.ConsumeIntegral<int>();
                action = AssignSlot { slot, input.ConsumeBool() ? std::optional(id) : std::nullopt };
            } else {
                action = ChooseStation { id };
            }
            world.manager->performMenuAction(action);
            checkAction(before, world.state(), action);
            break;
        }
        case 5:
            world.exporter.flush();
            break;
        }
        world.checkConsistent();
    }
    return 0;
}
