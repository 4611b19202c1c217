// The generic in-process server: the factory template table that the module
// defines, the class factory made from one entry, and the entry points that
// read the table.
//
// Threads: any apartment; counts change with interlocked operations.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "dshow/base_filter.h"
#include "dshow/unknown.h"

namespace dshow {

typedef CUnknown*(CALLBACK* LPFNNewCOMObject)(IUnknown* outer, HRESULT* result);
typedef void(CALLBACK* LPFNInitRoutine)(BOOL loading, const CLSID* clsid);

struct CFactoryTemplate {
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;
};

class CClassFactory final : public CUnknown, public IClassFactory {
 public:
  explicit CClassFactory(const CFactoryTemplate* entry);

  // IUnknown: the factory is never aggregated, so these are its own counts.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IClassFactory
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** result) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  static LONG LockCount();

 private:
  const CFactoryTemplate* const entry_;
};

// The module instance handle recorded at process attach.
HINSTANCE ModuleInstance();

// What the module's exports forward to.
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** result);
HRESULT CanUnloadNow();
BOOL EntryPoint(HINSTANCE instance, DWORD reason, void* reserved);

}  // namespace dshow

// Defined by the module: its creatable classes.
extern const dshow::CFactoryTemplate g_Templates[];
extern const int g_cTemplates;
