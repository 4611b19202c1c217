/*
 * Serves the module's classes from the g_Templates table. GetClassObject finds an entry by class
 * id and wraps it in a new CClassFactory, whose CreateInstance calls the entry's creation function
 * and queries the new object for the wanted interface. The lock count kept here and
 * LiveObjectCount together decide what CanUnloadNow answers. EntryPoint records the module handle
 * and runs the entries' init routines at process attach and detach.
 */
#include "dshow/class_factory.h"

#include "win32/com_boundary.h"

#include <new>

namespace dshow {
namespace {

volatile LONG serverLocks = 0;
HINSTANCE moduleInstance = nullptr;

}  // namespace

CClassFactory::CClassFactory(const CFactoryTemplate* entry) : CUnknown(L"Class factory", nullptr), entry_(entry) {}

HRESULT CClassFactory::QueryInterface(REFIID iid, void** result) try {
  if (result == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    return GetInterface(static_cast<IClassFactory*>(this), result);
  }
  *result = nullptr;
  return E_NOINTERFACE;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

ULONG CClassFactory::AddRef() { return InterlockedIncrement(&referenceCount); }

ULONG CClassFactory::Release() {
  LONG count = InterlockedDecrement(&referenceCount);
  // The count is held in a local, so returning it after the delete reads no freed member.
  if (count == 0) delete this;
  return count;
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** result) try {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  // An aggregating outer object may only ask for the inner unknown.
  if (outer != nullptr && iid != IID_IUnknown) return E_NOINTERFACE;
  HRESULT created = S_OK;
  CUnknown* object = entry_->m_lpfnNew(outer, &created);
  // The creator's own failure code wins; a null object with a success code is reported as lack of
  // memory.
  if (object == nullptr) return FAILED(created) ? created : E_OUTOFMEMORY;
  if (FAILED(created)) {
    delete object;
    return created;
  }
  // Holds the object across the query. The release below gives this reference up, so after a
  // success the caller's reference is what keeps the object. The non-delegating calls act on the
  // object itself, not on an outer unknown.
  object->NonDelegatingAddRef();
  HRESULT queried = object->NonDelegatingQueryInterface(iid, result);
  object->NonDelegatingRelease();
  return queried;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CClassFactory::LockServer(BOOL lock) try {
  if (lock) {
    InterlockedIncrement(&serverLocks);
  } else {
    InterlockedDecrement(&serverLocks);
  }
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

LONG CClassFactory::LockCount() { return serverLocks; }

HINSTANCE ModuleInstance() { return moduleInstance; }

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
  for (int i = 0; i < g_cTemplates; ++i) {
    if (*g_Templates[i].m_ClsID != clsid) continue;
    auto* factory = new (std::nothrow) CClassFactory(&g_Templates[i]);
    if (factory == nullptr) return E_OUTOFMEMORY;
    // This reference belongs to the caller.
    factory->AddRef();
    *result = static_cast<IClassFactory*>(factory);
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadNow() {
  // The conditional operator binds more loosely than ||, so either count alone is enough for
  // S_FALSE.
  return CClassFactory::LockCount() > 0 || LiveObjectCount() != 0 ? S_FALSE : S_OK;
}

BOOL EntryPoint(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Thread attach and detach have no work here, so the loader is told not to send them.
    DisableThreadLibraryCalls(instance);
    moduleInstance = instance;
  }
  if (reason == DLL_PROCESS_ATTACH || reason == DLL_PROCESS_DETACH) {
    for (int i = 0; i < g_cTemplates; ++i) {
      if (g_Templates[i].m_lpfnInit != nullptr) {
        g_Templates[i].m_lpfnInit(reason == DLL_PROCESS_ATTACH, g_Templates[i].m_ClsID);
      }
    }
  }
  return TRUE;
}

}  // namespace dshow
