/*
 * Opening, writing, reading and showing the settings all end in a PortError with the same text, so
 * no call here reaches a device.
 */
#include "app/DetachedBinding.h"

namespace {
constexpr const char* kNoLink = "No port link in this build";
}

void DetachedLink::Open() {
  throw PortError(kNoLink);
}

void DetachedLink::Write(const uint8_t* /*data*/, std::size_t /*count*/) {
  throw PortError(kNoLink);
}

std::size_t DetachedLink::Read(void* /*dest*/, std::size_t /*count*/,
                               Clock::TimePoint /*deadline*/) {
  throw PortError(kNoLink);
}

void DetachedBinding::Show() {
  throw PortError(kNoLink);
}

// Nothing to hook up: neither the form nor the logic is kept.
void DetachedBinding::Bind(TFormMain& /*form*/, BindingCommands& /*logic*/) {}

std::unique_ptr<BuildBinding> MakeDetachedBinding(TFormMain& /*form*/, Clock& /*clock*/) {
  return std::make_unique<DetachedBinding>();
}
