/*
 * Holds the installed sink in an atomic pointer; ShowMessage forwards to it and does nothing while
 * none is installed.
 */
#include "frontend/message_box.h"

#include <atomic>

namespace gedan {
namespace {

std::atomic<MessageBoxSink*> g_messages{nullptr};

}  // namespace

void InstallMessageBoxSink(MessageBoxSink* sink) {
  g_messages.store(sink);
}

void ShowMessage(const Text& text) {
  if (MessageBoxSink* sink = g_messages.load()) sink->ShowMessage(text);
}

}  // namespace gedan
