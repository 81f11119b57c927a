/*
 * Owns one fake per service and a Platform wired to them. A test hands the platform member to the
 * logic, then steers and inspects that logic through the fakes.
 */
#pragma once
// Every platform service as a fake, gathered into the Platform the logic is handed at start-up.
#include "fakes/FakeAppCommands.h"
#include "fakes/FakeDefaultsStore.h"
#include "fakes/FakeHotkeyService.h"
#include "fakes/FakeHttpClient.h"
#include "fakes/FakeLocalizedText.h"
#include "fakes/FakeLoginItem.h"
#include "fakes/FakeMainThread.h"
#include "fakes/FakeMediaEngine.h"
#include "fakes/FakeNotifications.h"
#include "fakes/FakeNowPlaying.h"
#include "fakes/FakeRemoteCommands.h"
#include "fakes/FakeStatusItem.h"
#include "fakes/FakeUpdater.h"
#include "platform/Platform.h"

namespace orvane::test {

struct FakePlatform {
    // Ends in '/', because the playlist URL is made by joining base and id as plain text.
    static constexpr const char* kStreamBaseURL = "https://streams.example.test/hls/";
    static constexpr const char* kRewindHostMarker = "rewind.example.test";

    FakePlatform() = default;
    // The platform is wired to this object's own fakes, so a copied one would still be tied to the
    // original's.
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    FakeMediaEngine media;
    FakeNowPlaying nowPlaying;
    FakeRemoteCommands remoteCommands;
    FakeHttpClient http;
    FakeMainThread mainThread;
    FakeStatusBar statusBar;
    FakeHotkeyService hotkeys;
    FakeDefaultsStore defaults;
    FakeLoginItem loginItem;
    FakeLocalizedText text;
    FakeNotifications notifications;
    FakeUpdaterFactory updaters;
    FakeAppCommands appCommands;

    // Must stay the last member: members are initialised in declaration order, so the fakes exist
    // before the platform takes them and outlive it on destruction.
    Platform platform { media, nowPlaying, remoteCommands, http, mainThread, statusBar, hotkeys, defaults, loginItem,
        text, notifications, updaters, StreamSettings { kStreamBaseURL, kRewindHostMarker }, appCommands };
};

} // namespace orvane::test
