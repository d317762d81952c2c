#pragma once
// The NotYet implementations of the application core's ports (app/ports.h),
// for the neighbours that are not built yet: each call traces once
// ("not yet: <Port>.<call>"), answers a neutral value, and refuses where it
// decides safety. A default-made AppPorts holds these (and the core's own
// implementations, declared below).
#include <memory>

namespace velmo::app {

class Platform;
class PhoneHost;
class Overlays;
class InterfaceBasics;
class DesignPalette;
class LaunchSweeps;
class CoreLibrary;
class Network;
class NetworkKinds;
class RouteState;
class AppLock;
class Containers;
class RowRules;
class Store;
class LaunchTidy;
class MediaFiles;
class Wallpapers;
class DataFlags;
class OutboxCalls;
class Delivery;
class Receiving;
class Drafts;
class Notices;
class ChatSettings;
class LinkSource;
class FirstContact;
class Profile;
class SignalBoot;
class Devices;
class Groups;
class CaptureRules;
class DevChat;
class Screens;

std::shared_ptr<Platform> notYetPlatform();
std::shared_ptr<PhoneHost> notYetPhoneHost();
std::shared_ptr<Overlays> notYetOverlays();
std::shared_ptr<LaunchSweeps> notYetLaunchSweeps();
std::shared_ptr<CoreLibrary> notYetCoreLibrary();
std::shared_ptr<Network> notYetNetwork();
std::shared_ptr<NetworkKinds> notYetNetworkKinds();
std::shared_ptr<RouteState> notYetRouteState();
std::shared_ptr<AppLock> notYetAppLock();
std::shared_ptr<Containers> notYetContainers();
std::shared_ptr<Store> notYetStore();
std::shared_ptr<LaunchTidy> notYetLaunchTidy();
std::shared_ptr<MediaFiles> notYetMediaFiles();
std::shared_ptr<Wallpapers> notYetWallpapers();
std::shared_ptr<DataFlags> notYetDataFlags();
std::shared_ptr<OutboxCalls> notYetOutboxCalls();
std::shared_ptr<Delivery> notYetDelivery();
std::shared_ptr<Receiving> notYetReceiving();
std::shared_ptr<Drafts> notYetDrafts();
std::shared_ptr<Notices> notYetNotices();
std::shared_ptr<ChatSettings> notYetChatSettings();
std::shared_ptr<LinkSource> notYetLinkSource();
std::shared_ptr<FirstContact> notYetFirstContact();
std::shared_ptr<Profile> notYetProfile();
std::shared_ptr<SignalBoot> notYetSignalBoot();
std::shared_ptr<Devices> notYetDevices();
std::shared_ptr<Groups> notYetGroups();
std::shared_ptr<CaptureRules> notYetCaptureRules();
std::shared_ptr<DevChat> notYetDevChat();
std::shared_ptr<Screens> notYetScreens();

// The core's own implementations (app/appearance.cpp, app/own_ports.cpp): the
// palette that writes the palette in force, the interface's own facts and the
// rules read from ids and rows.
std::shared_ptr<InterfaceBasics> ownInterfaceBasics();
std::shared_ptr<DesignPalette> ownPalette();
std::shared_ptr<RowRules> ownRowRules();

}  // namespace velmo::app
