/*
 * Keeps one process-wide pair of look-ups, which a registration replaces together; the initial two
 * return nullptr, so both can be called before that.
 */
#include "platform/pm/pm_resources.h"

namespace pm {
namespace {

const DLGTEMPLATE* NoDialogTemplate(HMODULE, ULONG) {
  return nullptr;
}

const char* const* NoPointerPicture(HMODULE, ULONG) {
  return nullptr;
}

ModuleResources registered{NoDialogTemplate, NoPointerPicture};

}  // namespace

void RegisterModuleResources(const ModuleResources& resources) {
  registered = resources;
}

const ModuleResources& ProgramResources() {
  return registered;
}

}  // namespace pm
