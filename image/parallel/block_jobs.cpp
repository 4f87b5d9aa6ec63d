/*
 * Splits logged symbols at block starts and codes each block apart, into whole bytes and leftover
 * bits to append to a stream. cut must have filled the job list before threads call take, since
 * the list is read there without a lock. One atomic counter hands out the jobs, so no two threads
 * get the same one.
 */
#include "image/parallel/block_jobs.h"

#include <new>

#include "image/parallel/symbol_log.h"

namespace image::parallel {

std::unique_ptr<ScratchCoder> make_scratch(const StreamShape& stream) {
    try {
        auto s = std::make_unique<ScratchCoder>();
        if (!block_coder_allocate_tables(s->coder, stream.dist_symbols, s->memory) ||
            !block_coder_allocate_buffer(s->coder, s->memory.near_heap) ||
            s->coder.block_size < stream.block_size)
            return nullptr;
        return s;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

void code_job(ScratchCoder& s, BlockJob& job) {
    try {
        VectorSink sink(job.bytes);
        block_coder_start(s.coder, sink);
        for (std::span<const uint32_t> piece : job.pieces) code_logged_symbols(s.coder, piece);
        emit_block(s.coder);
        s.coder.writer.flush();
        job.tail_count = s.coder.writer.pending_count();
        job.tail = s.coder.writer.pending_bits();
        job.coded = true;
    } catch (const std::bad_alloc&) {
        // Drops the partial output; coded stays false.
        job.bytes.clear();
    }
    // Set after a failure too, or a thread waiting for this job would never go on. The release
    // makes the results visible to an acquiring reader.
    job.done.store(true, std::memory_order_release);
    job.done.notify_all();
}

}  // namespace

bool BlockJobs::cut(const BlockCoder& coder, const Pieces& rest) {
    BlockCutter cutter(coder);
    Pieces* into = &head_;
    for (std::span<const uint32_t> piece : rest) {
        size_t begin = 0;
        for (size_t i = 0; i < piece.size(); ++i) {
            // With a block start at index 4 of 10 symbols, 0 to 3 go to the current list and 4 to
            // 9 open a new job.
            if (!cutter.starts_block(logged_literal(piece[i]))) continue;
            if (i > begin) into->push_back(piece.subspan(begin, i - begin));
            jobs_.push_back(std::make_unique<BlockJob>());
            into = &jobs_.back()->pieces;
            begin = i;
        }
        if (piece.size() > begin) into->push_back(piece.subspan(begin));
    }
    return !jobs_.empty();
}

void BlockJobs::clear() {
    head_.clear();
    jobs_.clear();
}

void BlockJobs::take(ScratchCoder* scratch) {
    // Each thread's last fetch_add overshoots, so the counter can end above the job count.
    for (size_t k; (k = next_job_.fetch_add(1)) < jobs_.size();) {
        if (scratch != nullptr) {
            code_job(*scratch, *jobs_[k]);
        } else {
            jobs_[k]->done.store(true, std::memory_order_release);
        }
    }
}

}  // namespace image::parallel
