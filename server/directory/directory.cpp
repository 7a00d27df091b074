/*
 * Maps each service to a fixed lowercase name, and any other value to "unknown".
 */
#include "server/directory/directory.h"

namespace duelrun::directory {

std::string_view service_name(Service service) {
  switch (service) {
    case Service::Room: return "room";
    case Service::Chat: return "chat";
  }
  return "unknown";
}

}  // namespace duelrun::directory
