/*
 * Keeps a cancel flag under one mutex. Cancel sets it once, runs each registered waker under the
 * lock, and wakes SleepFor through the condition variable. A thread-local pointer, saved and
 * restored by CancelScope, names each thread's token.
 */
#include "http/cancel_token.h"

#include <chrono>
#include <utility>

namespace gedan {
namespace {
thread_local CancelToken* t_current = nullptr;
}  // namespace

void CancelToken::Cancel() {
  // The wakers run under the lock: RemoveWaker() then cannot return while one is running.
  std::lock_guard lock(mutex_);
  if (cancelled_) return;
  cancelled_ = true;
  for (auto& [id, wake] : wakers_) wake();
  changed_.notify_all();
}

bool CancelToken::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool CancelToken::SleepFor(int milliseconds) {
  std::unique_lock lock(mutex_);
  if (milliseconds > 0)
    changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return cancelled_; });
  return !cancelled_;
}

int CancelToken::AddWaker(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  // When already cancelled, the waker runs now and is still stored, but Cancel returns early and
  // never calls it again.
  if (cancelled_) wake();
  const int id = ++nextId_;
  wakers_.emplace(id, std::move(wake));
  return id;
}

void CancelToken::RemoveWaker(int id) {
  std::lock_guard lock(mutex_);
  wakers_.erase(id);
}

CancelScope::CancelScope(CancelToken* token) : previous_(t_current) {
  t_current = token;
}

CancelScope::~CancelScope() {
  t_current = previous_;
}

CancelToken* CurrentCancelToken() {
  return t_current;
}

bool CurrentWorkCancelled() {
  return t_current != nullptr && t_current->cancelled();
}

}  // namespace gedan
