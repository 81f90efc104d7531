#include "store/commands.hpp"
#include "host/dispatcher.hpp"
#include "store/extract.hpp"
#include "store/resume.hpp"
#include "store/thumbnail.hpp"

namespace dorv::store {
namespace {
using host::Call;

// Lock, run, answer: the shape of every command but the two uploads.
template <class Work>
host::SyncHandler with_store(Work work) {
  return [work](Call& c) -> Result<ordered_json> {
    auto lock = TRY(c.lock_state<ResumeDb>("state"));
    return work(c, *lock);
  };
}

// A document of up to 100 MB takes a while to read and extract: it runs on the blocking pool, so
// that no window waits for it.
Task<Result<ExtractedDocument>> extract_off_main_thread(host::App& app, std::string path) {
  auto job = [&app, path = std::move(path)] { return extract_document(app, path); };
  auto document = co_await app.runtime().run_blocking(std::move(job));
  co_return document;
}

// The first half of both uploads: the path argument, the store's presence, then the extraction,
// before any lock is taken so that a long PDF does not hold the store.
Task<Result<ExtractedDocument>> extract_upload(Call& c) {
  CO_TRY(auto path, c.arg<std::string>("filePath"));
  CO_CHECK(c.state<ResumeDb>("state"));
  co_return co_await extract_off_main_thread(c.app(), std::move(path));
}

}  // namespace

void register_resume_commands(host::Dispatcher& d) {
  // A failed extraction stores nothing.
  d.add_async("upload_resume", [](Call& c) -> Task<Result<ordered_json>> {
    CO_TRY(auto document, co_await extract_upload(c));
    {
      CO_TRY(auto lock, c.lock_state<ResumeDb>("state"));
      CO_CHECK(resume::save(*lock, document));
    }
    co_return to_json(ResumeStatus{document.file_name, document.updated_at, thumbnail_data_url(document.thumbnail)});
  });

  d.add_async("upload_context_attachment", [](Call& c) -> Task<Result<ordered_json>> {
    CO_TRY(auto document, co_await extract_upload(c));
    std::int64_t id = 0;
    {
      CO_TRY(auto lock, c.lock_state<ResumeDb>("state"));
      CO_TRY(auto added, resume::add_attachment(*lock, document));
      id = added;
    }
    co_return to_json(
        ContextAttachment{id, document.file_name, document.updated_at, thumbnail_data_url(document.thumbnail)});
  });

  d.add_sync("get_resume_status", with_store([](Call&, sqlite::Connection& db) -> Result<ordered_json> {
               auto status = TRY(resume::status(db));
               return status ? to_json(*status) : ordered_json(nullptr);
             }));

  d.add_sync("clear_resume", with_store([](Call&, sqlite::Connection& db) -> Result<ordered_json> {
               TRY(resume::clear(db));
               return nullptr;
             }));

  d.add_sync("get_context_attachments", with_store([](Call&, sqlite::Connection& db) -> Result<ordered_json> {
               ordered_json list = ordered_json::array();
               for (const auto& attachment : TRY(resume::attachments(db))) list.push_back(to_json(attachment));
               return list;
             }));

  d.add_sync("clear_context_attachment", [](Call& c) -> Result<ordered_json> {
    auto id = TRY(c.arg<std::int64_t>("attachmentId"));
    auto lock = TRY(c.lock_state<ResumeDb>("state"));
    TRY(resume::remove_attachment(*lock, id));
    return nullptr;
  });

  // Reads without the lock helper: the builder takes the lock itself and never fails.
  d.add_sync("get_resume_context", [](Call& c) -> Result<ordered_json> {
    auto store = TRY(c.state<ResumeDb>("state"));
    auto text = load_resume_context(*store);
    return text ? ordered_json(*text) : ordered_json(nullptr);
  });
}

}  // namespace dorv::store
