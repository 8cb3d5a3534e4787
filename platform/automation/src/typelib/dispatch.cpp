/*
 * Runs an ITypeInfo::Invoke call against one type-library function. invokeFunction wraps
 * invokeChecked so that no C++ exception escapes. invokeChecked validates the DISPPARAMS, maps
 * positional and named arguments onto parameters and converts each one to its declared type. It
 * then finds the method by dispid in the interface's InterfaceInfo and calls its invoke, turning a
 * failure into DISP_E_EXCEPTION with EXCEPINFO filled from the thread's error object.
 * checkArguments is an exact-type check of an argument list, and the two Disp functions forward to
 * the given type info.
 */
#include "automation/bindingsupport.h"
#include "automation/errorinfo.h"
#include "automation/oleauto.h"
#include "internal.h"

#include <vector>

namespace automation {

namespace typelib_internal {

// Compares without regard to case for ASCII letters only; every other character must match
// exactly, so "Name" equals "nAME", and strings of unequal length differ at once.
bool sameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    for (std::size_t k = 0; k < a.size(); ++k)
        if (upper(a[k]) != upper(b[k]))
            return false;
    return true;
}

namespace {

// The thread's error object, if any, into *info; scode is the method's result.
void fillExcepInfo(EXCEPINFO* info, HRESULT scode) {
    *info = EXCEPINFO();
    info->scode = scode;
    ComPtr<IErrorInfo> error;
    // Any result but S_OK, including S_FALSE for no error object, leaves only scode set; a
    // getter's failure is ignored and leaves its field empty.
    if (GetErrorInfo(0, error.put()) != S_OK || !error)
        return;
    (void)error->GetSource(&info->bstrSource);
    (void)error->GetDescription(&info->bstrDescription);
    (void)error->GetHelpFile(&info->bstrHelpFile);
    (void)error->GetHelpContext(&info->dwHelpContext);
}

HRESULT invokeChecked(const IID& iid, const tlb::Function& function, void* instance, WORD flags,
                      DISPPARAMS* params, Variant* result, EXCEPINFO* excepInfo, UINT* argErr) {
    // Only method calls are served; a property get or put without DISPATCH_METHOD finds no member.
    if (!(flags & DISPATCH_METHOD))
        return DISP_E_MEMBERNOTFOUND;
    if (!instance || !params || params->cNamedArgs > params->cArgs ||
        (params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    const std::size_t count = function.params.size();
    // There are no optional or default parameters: the argument count must equal the parameter
    // count exactly.
    if (params->cArgs != count)
        return DISP_E_BADPARAMCOUNT;

    // Which element of rgvarg carries each parameter: the positional arguments stand last to
    // first, the named ones first, each with its parameter's id.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> argOf(count, none);
    const std::size_t positional = params->cArgs - params->cNamedArgs;
    for (std::size_t p = 0; p < positional; ++p)
        argOf[p] = params->cArgs - 1 - p;
    // Example: three parameters, cArgs 3 and one named argument with id 2; positional is 2, so
    // parameter 0 takes rgvarg[2] and parameter 1 takes rgvarg[1], and the named id gives
    // parameter 2 rgvarg[0]. Named ids are parameter positions.
    for (std::size_t k = 0; k < params->cNamedArgs; ++k) {
        const DISPID id = params->rgdispidNamedArgs[k];
        // An id out of range, a repeated id, or one naming a parameter already filled positionally
        // is rejected, and argErr gets that named argument's index in rgvarg.
        if (id < 0 || static_cast<std::size_t>(id) >= count ||
            argOf[static_cast<std::size_t>(id)] != none) {
            if (argErr)
                *argErr = static_cast<UINT>(k);
            return DISP_E_PARAMNOTFOUND;
        }
        argOf[static_cast<std::size_t>(id)] = k;
    }

    std::vector<Variant> args(count);
    // Positional plus named arguments equal count, and each named id is distinct and unclaimed, so
    // every argOf entry is set by this point.
    for (std::size_t p = 0; p < count; ++p) {
        const Variant& arg = params->rgvarg[argOf[p]];
        const VARTYPE vt = function.params[p].vt;
        HRESULT r = S_OK;
        if (vt == (VT_VARIANT | VT_BYREF)) {
            // By reference the method works on the caller's variant; a value is a local copy.
            if (arg.vt() == (VT_BYREF | VT_VARIANT) && !arg.pvarVal())
                r = DISP_E_TYPEMISMATCH;
            else
                args[p] = arg;
        } else {
            // Any other declared type is coerced, so a VT_I2 argument for a VT_I4 parameter is
            // widened into the local copy.
            r = VariantChangeType(&args[p], arg, 0, vt);
        }
        // A failed check or coercion reports the argument's index in rgvarg, not the parameter's
        // position, through argErr.
        if (FAILED(r)) {
            if (argErr)
                *argErr = static_cast<UINT>(argOf[p]);
            return r;
        }
    }

    // The method is found by matching the function's memid against each registered method's
    // dispid; index stays at methods.size() when none matches.
    const InterfaceInfo* info = findInterfaceInfo(iid);
    if (!info)
        return E_NOTIMPL;
    std::size_t index = info->methods.size();
    for (std::size_t k = 0; k < info->methods.size(); ++k)
        if (info->methods[k].dispid == function.memid)
            index = k;
    if (index == info->methods.size())
        return DISP_E_MEMBERNOTFOUND;

    // The method receives the converted copies in parameter order, not in rgvarg order.
    const HRESULT r = info->invoke(instance, index, args);
    if (FAILED(r)) {
        if (excepInfo)
            fillExcepInfo(excepInfo, r);
        // Any failure of the method becomes DISP_E_EXCEPTION; the method's own HRESULT survives
        // only as excepInfo->scode, and only when excepInfo is given.
        return DISP_E_EXCEPTION;
    }
    // Functions return only an HRESULT (validInterface requires VT_HRESULT), so there is no value
    // to hand back and the result variant is only cleared.
    if (result)
        result->clear();
    return S_OK;
}

} // namespace

HRESULT invokeFunction(const IID& iid, const tlb::Function& function, void* instance, WORD flags,
                       DISPPARAMS* params, Variant* result, EXCEPINFO* excepInfo, UINT* argErr) {
    // Nothing may leave through the automation boundary as an exception.
    try {
        return invokeChecked(iid, function, instance, flags, params, result, excepInfo, argErr);
    } catch (const std::bad_alloc&) {
        // An allocation failure from the argument vectors maps to E_OUTOFMEMORY; any other
        // exception maps to E_UNEXPECTED.
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace typelib_internal

namespace binding {

// Checks without converting: each argument's vt must equal its parameter's, except that a
// VT_VARIANT parameter takes any type and a by-reference VARIANT parameter takes anything but a
// by-reference variant with a null pointer. Example: a VT_I2 argument for a VT_I4 parameter gives
// DISP_E_TYPEMISMATCH here.
HRESULT checkArguments(const MethodInfo& method, std::span<const Variant> args) {
    if (args.size() != method.params.size())
        return DISP_E_BADPARAMCOUNT;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const VARTYPE vt = method.params[k].vt;
        const Variant& arg = args[k];
        if (vt == (VT_VARIANT | VT_BYREF)) {
            if (arg.vt() == (VT_BYREF | VT_VARIANT) && !arg.pvarVal())
                return DISP_E_TYPEMISMATCH;
        } else if (vt != VT_VARIANT && arg.vt() != vt) {
            return DISP_E_TYPEMISMATCH;
        }
    }
    return S_OK;
}

} // namespace binding

} // namespace automation

HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, const char16_t** rgszNames, UINT cNames,
                          DISPID* rgdispid) {
    // Only a null type info is checked here; the names, the count and the output array are left to
    // its GetIDsOfNames.
    if (!ptinfo)
        return E_INVALIDARG;
    return ptinfo->GetIDsOfNames(rgszNames, cNames, rgdispid);
}

HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags,
                   DISPPARAMS* pparams, Variant* pvarResult, EXCEPINFO* pexcepinfo,
                   UINT* puArgErr) {
    // _this and the parameters are passed through unchecked; the type info's Invoke decides how
    // they are used.
    if (!ptinfo)
        return E_INVALIDARG;
    return ptinfo->Invoke(_this, dispidMember, wFlags, pparams, pvarResult, pexcepinfo, puArgErr);
}
