/*
 * Reads each compiled resource file on first use and hands out the same list afterwards.
 */
#include "resource_files.h"

const std::vector<res::Resource>& ExtensionResources() {
  static const std::vector<res::Resource> all = res::ReadResFile(VRNX_EX_RES_FILE);
  return all;
}

const std::vector<res::Resource>& HostResources() {
  static const std::vector<res::Resource> all = res::ReadResFile(SIM_HOST_RES_FILE);
  return all;
}
