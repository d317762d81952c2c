#include "app/handle_wiring.h"

#include <memory>
#include <string>
#include <utility>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/handle_claim.h"
#include "contacts/handle_claim.h"
#include "controls/clip_drop.h"
#include "engine/tor_web.h"
#include "screens/handle_screen.h"

namespace velmo::app {

namespace {

class HandleClaimOver final : public screens::HandleClaim {
 public:
  explicit HandleClaimOver(ui::TextEditingController& name) : c_(std::make_unique<HandleClaimer>(name)) {}
  ~HandleClaimOver() override { c_->dispose(); }
  rt::Notifier& changes() override { return *c_; }
  void onTyped(const std::string& text) override { c_->onTyped(text); }
  std::string typed() const override { return c_->typed(); }
  const std::string& state() const override { return c_->state(); }
  bool busy() const override { return c_->busy(); }
  bool slow() const override { return c_->slow(); }
  rt::Task<std::optional<std::string>> claim(std::string bio) override { return c_->claim(std::move(bio)); }
  void holdBusy(bool on) override { c_->holdBusy(on); }
  void reset() override { c_->reset(); }

 private:
  std::unique_ptr<HandleClaimer> c_;
};

class AppHandlePort final : public screens::HandlePort {
 public:
  std::unique_ptr<screens::HandleClaim> claimer(ui::TextEditingController& name) override {
    return std::make_unique<HandleClaimOver>(name);
  }
  std::optional<std::string> myHandle() override { return handle().myHandle(); }
  bool handleForeign() override { return handle().handleForeign(); }
  bool handleListed() override { return handle().handleListed(); }
  std::string handleName() override { return handle().handleName(); }
  rt::Task<void> checkHandle() override { return handle().checkHandle(); }
  rt::Task<void> forgetHandle() override { return handle().setMyHandle(std::nullopt); }
  // The decoy container never reaches the registry.
  rt::Task<std::string> releaseHandle(std::string name) override {
    const auto calls = appHandleClaimCalls();
    if (calls.decoy && calls.decoy()) return HandleClaimer::unreached();
    return handle().releaseHandle(std::move(name));
  }
  rt::Task<std::string> setHandleListing(bool listed, std::string name) override {
    return handle().setHandleListing(listed, std::move(name));
  }
  std::string handleAddress(const std::string& name) override { return engine::relayWebBase() + "/@" + name; }
  std::string refusal(const std::string& answer, const std::string& name) override {
    return contacts::handleRefusalLine(answer, name);
  }
  rt::Task<void> copySensitive(std::string text) override { return controls::copySensitive(std::move(text)); }
  void toast(const std::string& text) override { ports().overlays->showToast(text); }
  rt::Task<bool> confirmRelease(ui::BuildContext& ctx, std::string name) override {
    return screens::handleReleaseSheet(ctx, std::move(name));
  }
  rt::Task<std::optional<std::string>> listingName(ui::BuildContext& ctx, std::string current) override {
    return screens::handleListingSheet(ctx, std::move(current));
  }

 private:
  static StateHandle& handle() { return appState().contactsLayer().handle(); }
};

}  // namespace

ui::El handlePage() {
  static auto* port = new std::shared_ptr<AppHandlePort>(std::make_shared<AppHandlePort>());
  return ui::make<screens::HandleScreen>({.port = *port});
}

}  // namespace velmo::app
