#include "runtime/channels.h"

namespace velmo::rt {

PlatformError::PlatformError(std::string code, std::optional<std::string> message, codec::Value details)
    : std::runtime_error("PlatformError(" + code + ", " + message.value_or("null") + ")"),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

NotImplemented::NotImplemented(const std::string& method, const std::string& channel)
    : std::runtime_error("No implementation found for method " + method + " on channel " + channel) {}

void Messenger::setAnswer(const std::string& channel, MessageHandler handler) {
  if (handler) {
    answers_[channel] = std::move(handler);
  } else {
    answers_.erase(channel);
  }
}

void Messenger::setMessageHandler(const std::string& channel, MessageHandler handler) {
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
  }
}

Task<Reply> Messenger::send(const std::string& channel, Bytes message) {
  auto it = answers_.find(channel);
  if (it != answers_.end()) {
    auto handler = it->second;  // the table may change while the answer runs
    co_return co_await handler(std::move(message));
  }
  if (!host_) co_return std::nullopt;
  auto host = host_;
  co_return co_await host(channel, std::move(message));
}

Task<Reply> Messenger::deliver(const std::string& channel, Bytes message) {
  auto it = handlers_.find(channel);
  if (it == handlers_.end()) co_return std::nullopt;
  auto handler = it->second;
  co_return co_await handler(std::move(message));
}

void Messenger::clear() {
  answers_.clear();
  handlers_.clear();
  host_ = nullptr;
}

Messenger& messenger() {
  static Messenger* m = new Messenger();
  return *m;
}

MethodChannel::MethodChannel(std::string name, Messenger* m) : name_(std::move(name)), m_(m ? m : &messenger()) {}

Task<codec::Value> MethodChannel::invokeMethod(const std::string& method, codec::Value args) const {
  const std::string channel = name_;
  Messenger* m = m_;
  // (The call is built apart from the co_await: GCC 12 mishandles temporaries
  // with destructors inside a co_await expression.)
  codec::MethodCall call{method, std::move(args)};
  Bytes message = codec::encodeMethodCall(call);
  Reply reply = co_await m->send(channel, std::move(message));
  if (!reply || reply->empty()) throw NotImplemented(method, channel);
  codec::Envelope e = codec::decodeEnvelope(*reply);
  if (!e.ok) throw PlatformError(e.code, e.message, e.details);
  co_return std::move(e.result);
}

MessageHandler MethodChannel::answerer(CallHandler handler, std::string fallbackCode) {
  return [handler = std::move(handler), code = std::move(fallbackCode)](Bytes message) -> Task<Reply> {
    codec::MethodCall call;
    try {
      call = codec::decodeMethodCall(message);
    } catch (const codec::DecodeError&) {
      co_return std::nullopt;
    }
    try {
      codec::Value result = co_await handler(call);
      co_return codec::encodeSuccess(result);
    } catch (const NotImplemented&) {
      co_return std::nullopt;
    } catch (const PlatformError& e) {
      co_return codec::encodeError(e.code(), e.message(), e.details());
    } catch (const std::exception& e) {
      co_return codec::encodeError(code, std::string(e.what()), nullptr);
    } catch (...) {
      co_return codec::encodeError(code, std::string("unknown error"), nullptr);
    }
  };
}

void MethodChannel::setMethodCallHandler(CallHandler handler, std::string fallbackCode) const {
  m_->setMessageHandler(name_, handler ? answerer(std::move(handler), std::move(fallbackCode)) : MessageHandler());
}

}  // namespace velmo::rt
