function check(ok, what)
% Counts one check of the Octave test that is running: a pass, or a
% failure, which is printed as "FAILED: WHAT". test_summary prints the
% counts and starts them again.
  global floodsum_test_counts
  if isempty(floodsum_test_counts)
    floodsum_test_counts = struct('passed', 0, 'failed', 0);
  end
  if ok
    floodsum_test_counts.passed = floodsum_test_counts.passed + 1;
  else
    floodsum_test_counts.failed = floodsum_test_counts.failed + 1;
    fprintf('FAILED: %s\n', what);
  end
end
