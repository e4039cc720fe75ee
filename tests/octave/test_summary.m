function test_summary()
% Ends an Octave test: prints the line "N passed, M failed" of the checks
% counted since the last summary, starts the counts again, and exits with
% status 1 if a check failed.
  global floodsum_test_counts
  counts = floodsum_test_counts;
  floodsum_test_counts = [];
  if isempty(counts)
    counts = struct('passed', 0, 'failed', 0);
  end
  fprintf('%d passed, %d failed\n', counts.passed, counts.failed);
  if counts.failed > 0
    exit(1);
  end
end
