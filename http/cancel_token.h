#pragma once

// One stop for everything a piece of work does on its threads: the network requests it makes,
// the pauses it takes and the waits between retries.
//
//   CancelToken token;
//   std::thread worker([&] {
//     CancelScope scope(&token);          // requests on this thread now watch the token
//     WebAccess({.url = playInfoUrl});    // ends at once, as failed, when the token is cancelled
//     if (!token.SleepFor(100)) return;   // a pause a stop cuts short
//   });
//   token.Cancel();                        // from any thread; never waits for the work
//
// Cancelling wakes every transfer that is waiting on the network, so a stop takes effect in
// milliseconds rather than at the next time-out check.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace gedan {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Marks the work cancelled and wakes what waits on the token. Safe from any thread, repeatable.
  void Cancel();
  bool cancelled() const;

  // Waits `milliseconds`; false when the token is (or becomes) cancelled first.
  bool SleepFor(int milliseconds);

  // `wake` is called once by Cancel() (or at once when already cancelled), on the cancelling
  // thread, until the returned id is removed. Remove() returns only when no call of `wake` is in
  // flight, so what `wake` touches may be freed right after it.
  int AddWaker(std::function<void()> wake);
  void RemoveWaker(int id);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool cancelled_ = false;
  int nextId_ = 0;
  std::map<int, std::function<void()>> wakers_;
};

// Puts `token` in force for the work on the calling thread while the scope lives; scopes nest, the
// innermost one wins. A null token leaves the thread without one.
class CancelScope {
 public:
  explicit CancelScope(CancelToken* token);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  CancelToken* previous_;
};

// The token in force on the calling thread, or nullptr.
CancelToken* CurrentCancelToken();

// Whether the work on the calling thread has been cancelled.
bool CurrentWorkCancelled();

}  // namespace gedan
