function same_bits(got, want, what)
% Checks that GOT is a real double array of the size of WANT with the same
% bits in every element; a failure names the first element that differs,
% with both values.
  ok = isa(got, 'double') && isreal(got) && isequal(size(got), size(want)) && ...
       isequal(typecast(got(:), 'uint64'), typecast(want(:), 'uint64'));
  if ~ok && isequal(size(got), size(want)) && isa(got, 'double') && isreal(got)
    k = find(typecast(got(:), 'uint64') ~= typecast(want(:), 'uint64'), 1);
    what = sprintf('%s: first difference at %d, %.17g against %.17g', what, k, got(k), want(k));
  end
  check(ok, what);
end
