#include "http/connection_reuse.h"

namespace gedan {
namespace {

thread_local CURLSH* t_share = nullptr;

}  // namespace

ConnectionReuseScope::ConnectionReuseScope() : previous_(t_share) {
  share_ = curl_share_init();
  if (share_ != nullptr) {
    // One thread uses it, one request at a time: no lock functions are needed.
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    t_share = share_;
  }
}

ConnectionReuseScope::~ConnectionReuseScope() {
  if (share_ == nullptr) return;
  t_share = previous_;
  curl_share_cleanup(share_);
}

CURLSH* CurrentConnectionShare() {
  return t_share;
}

}  // namespace gedan
