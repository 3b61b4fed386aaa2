// What the libcurl users of the back end share: the one initialisation of the library and owning
// handles. Internal to platform/posix.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace platform::posix::curl {

// Initialises the library once per process, before the first handle of any thread.
void InitialiseLibrary();

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

}  // namespace platform::posix::curl
