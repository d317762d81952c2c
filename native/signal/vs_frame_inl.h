#pragma once
namespace velmo::vs {

template <class Op>
std::int32_t serve(const std::uint8_t* req, std::size_t reqLen, std::uint8_t** out, std::size_t* outLen,
                   Op op) noexcept {
  if (!out || !outLen) return kBadFrame;
  *out = nullptr;
  *outLen = 0;
  Fields in;
  Fields result;
  std::int32_t status = kOk;
  try {
    if (reqLen && !req) throw Failure(kBadFrame);
    in = unframe(req, reqLen);
    result = op(in);
    status = answer(result, out, outLen);
  } catch (const Failure& f) {
    status = f.status;
  } catch (...) {
    status = kBadFrame;
  }
  wipeFields(in);
  wipeFields(result);
  return status;
}

}  // namespace velmo::vs
