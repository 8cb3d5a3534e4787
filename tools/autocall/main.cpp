// A late-bound automation client for tests and scripts:
//   autocall [--machine NAME] PROGID-or-CLSID METHOD ARG...
// Each ARG is one JSON value; the method is called through GetIDsOfNames and Invoke with every
// argument passed by reference, and one line of JSON tells the outcome:
//   {"hr":"0x00000000","args":[...],"error":null}
// Exit code 0 when the call was made (whatever its result), 1 when it could not be made (no
// object, no such method), 2 for a usage error.

#include "automation/com.h"
#include "automation/errorinfo.h"
#include "automation/registry.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <limits>

namespace {

// This caps the nesting of arrays in one argument. The top-level value is depth 0, so an array met
// at depth 32 is refused, and the recursion stays bounded.
constexpr int kMaxDepth = 32;

const char* const kUsage =
    "usage: autocall [--machine NAME] PROGID-or-CLSID METHOD ARG...\n"
    "  each ARG is one JSON value: a string, an integer, true/false, null or an array\n";

// Returns the usage exit code, so main can return the result directly.
int usage(const QString& why) {
    std::fprintf(stderr, "autocall: %s\n%s", qPrintable(why), kUsage);
    return 2;
}

// Returns false for objects, fractions and numbers outside int32. Because main discards v on
// false, a partly filled out does no harm.
bool toVariant(const QJsonValue& json, int depth, Variant* out) {
    switch (json.type()) {
    case QJsonValue::String:
        *out = Variant(BStr::fromQString(json.toString()));
        return true;
    case QJsonValue::Bool:
        *out = Variant(json.toBool());
        return true;
    case QJsonValue::Null:
        *out = Variant();
        return true;
    case QJsonValue::Double: {
        const double d = json.toDouble();
        // Only whole int32 numbers pass. For example, 2.5 changes on the round trip through
        // qint64, and 3000000000 survives it but is above the int32 maximum.
        if (d != static_cast<double>(static_cast<qint64>(d)) ||
            d < std::numeric_limits<std::int32_t>::min() ||
            d > std::numeric_limits<std::int32_t>::max())
            return false;
        *out = Variant(static_cast<std::int32_t>(d));
        return true;
    }
    case QJsonValue::Array: {
        if (depth >= kMaxDepth)
            return false;
        const QJsonArray items = json.toArray();
        // The upper bound is size minus one, so [1,2,3] gets elements 0 to 2.
        SafeArray a = SafeArray::vector(VT_VARIANT, 0, static_cast<std::int32_t>(items.size()) - 1);
        for (qsizetype i = 0; i < items.size(); ++i)
            if (!toVariant(items[i], depth + 1, &a.at(static_cast<std::size_t>(i))))
                return false;
        *out = Variant(std::move(a));
        return true;
    }
    default:
        return false;
    }
}

QJsonValue toJson(const Variant& value) {
    // deref lets a by-reference variant print as the value it points to.
    const Variant& v = value.deref();
    if (v.isArray()) {
        QJsonArray items;
        const SafeArray& a = v.parray();
        for (std::size_t i = 0; i < a.elementCount(); ++i)
            items.append(toJson(a.at(i)));
        return items;
    }
    // Any type not listed here, such as a double, prints as null.
    switch (v.vt()) {
    case VT_I2:
        return v.iVal();
    case VT_I4:
        return v.lVal();
    case VT_ERROR:
        return v.scode();
    case VT_BOOL:
        return v.boolVal() != VARIANT_FALSE;
    case VT_BSTR:
        return v.bstrVal().toQString();
    default:
        return QJsonValue::Null;
    }
}

QByteArray text(const QJsonValue& v) {
    // A value alone is no JSON document: wrap it, then unwrap the text.
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    // mid drops the wrapping brackets. For example, the string abc becomes ["abc"] and then "abc",
    // quoted and escaped as JSON.
    return wrapped.mid(1, wrapped.size() - 2);
}

void print(HRESULT hr, const std::vector<Variant>& args, const BStr* source,
           const BStr* description) {
    QJsonArray out;
    for (const Variant& a : args)
        out.append(toJson(a));
    // A non-null source implies a description as well, and every caller passes both or neither.
    const QByteArray error = source ? "{\"source\":" + text(source->toQString()) +
                                          ",\"description\":" + text(description->toQString()) + "}"
                                    : QByteArray("null");
    // hr prints as eight hex digits; E_NOTIMPL, for example, shows as 0x80004001.
    std::printf("{\"hr\":\"0x%08X\",\"args\":%s,\"error\":%s}\n", static_cast<unsigned>(hr),
                text(out).constData(), error.constData());
    std::fflush(stdout);
}

// A name beginning with '{' is parsed as a CLSID. Any other name is looked up as a ProgID under
// HKEY_CLASSES_ROOT. A registry error is reported on stderr and counts as a missing key. Both
// kinds of failure set CO_E_CLASSSTRING.
std::optional<CLSID> classOf(const QString& name, HRESULT* hr) {
    if (name.startsWith('{')) {
        const auto clsid = StringToGUIDOpt(name.toStdString());
        *hr = clsid ? S_OK : CO_E_CLASSSTRING;
        return clsid;
    }
    std::optional<QString> value;
    try {
        value = automation::Registry::machine().value("HKEY_CLASSES_ROOT\\" + name + "\\Clsid");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "autocall: %s\n", e.what());
    }
    const auto clsid = value ? StringToGUIDOpt(value->toStdString()) : std::nullopt;
    *hr = clsid ? S_OK : CO_E_CLASSSTRING;
    return clsid;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString machine = QStringLiteral("localhost");
    // --machine is recognised only as the first argument.
    if (!args.isEmpty() && args.front() == "--machine") {
        if (args.size() < 2)
            return usage("--machine needs a name");
        machine = args[1];
        args = args.mid(2);
    }
    if (args.size() < 2)
        return usage("a class and a method are needed");
    const QString className = args[0];
    const QString method = args[1];
    std::vector<Variant> values;
    for (const QString& arg : args.mid(2)) {
        QJsonParseError error;
        // The brackets let a lone scalar such as 5 parse as a document. The size check refuses
        // text like 1,2, which would parse as two values.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + arg.toUtf8() + "]", &error);
        Variant v;
        if (error.error != QJsonParseError::NoError || doc.array().size() != 1 ||
            !toVariant(doc.array().at(0), 0, &v))
            return usage("not an argument: " + arg);
        values.push_back(std::move(v));
    }

    HRESULT hr = S_OK;
    // The class is resolved before COM starts, so an unknown class prints and exits with 1 without
    // initialising.
    const auto clsid = classOf(className, &hr);
    if (!clsid) {
        print(hr, values, nullptr, nullptr);
        return 1;
    }
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    int code = 1;
    {
        COSERVERINFO server;
        // The name gets two leading backslashes; localhost, for example, becomes \\localhost.
        server.pwszName = u"\\\\" + machine.toStdU16String();
        MULTI_QI qi;
        qi.pIID = &IID_IDispatch;
        hr = CoCreateInstanceEx(*clsid, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi);
        // The call's own result can succeed while the one interface asked for fails. qi.hr carries
        // that second result.
        if (SUCCEEDED(hr))
            hr = qi.hr;
        const auto object = ComPtr<IDispatch>::attach(static_cast<IDispatch*>(qi.pItf));
        DISPID dispid = DISPID_UNKNOWN;
        const std::u16string name = method.toStdU16String();
        const char16_t* names[] = {name.c_str()};
        if (SUCCEEDED(hr))
            hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
        if (FAILED(hr)) {
            print(hr, values, nullptr, nullptr);
        } else {
            // Every argument by reference, the last one first.
            std::vector<Variant> rgvarg;
            // For arguments a, b and c, rgvarg holds references to c, b and a, in that order. The
            // references point into values, which is printed after the call and so shows what the
            // method wrote back.
            for (std::size_t i = values.size(); i-- > 0;)
                rgvarg.push_back(Variant::byRef(&values[i]));
            DISPPARAMS params;
            params.rgvarg = rgvarg.data();
            params.cArgs = static_cast<UINT>(rgvarg.size());
            Variant result;
            EXCEPINFO excep;
            UINT argErr = 0;
            hr = object->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                &result, &excep, &argErr);
            ComPtr<IErrorInfo> info;
            (void)GetErrorInfo(0, info.put());
            // When the exception info carries no scode, DISP_E_EXCEPTION itself is printed.
            if (hr == DISP_E_EXCEPTION) {
                // As the early-bound call sees it: the method's own result.
                print(excep.scode != S_OK ? excep.scode : hr, values, &excep.bstrSource,
                      &excep.bstrDescription);
            } else if (FAILED(hr) && info) {
                BStr source, description;
                (void)info->GetSource(&source);
                (void)info->GetDescription(&description);
                print(hr, values, &source, &description);
            } else {
                print(hr, values, nullptr, nullptr);
            }
            // Once Invoke has run, the exit code is 0 whatever hr it returned.
            code = 0;
        }
    }
    // This is reached only after CoInitialize succeeded, so it always pairs with that call.
    CoUninitialize();
    return code;
}
