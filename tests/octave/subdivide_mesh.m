function [v, t] = subdivide_mesh(v, t)
% Every triangle split into four at its edges' midpoints; the old vertices
% keep their numbers and the midpoints follow them.
  n = size(v, 2);
  m = size(t, 2);
  edges = sort([t([1 2], :), t([2 3], :), t([3 1], :)], 1);
  [unique_edges, ~, which] = unique(edges', 'rows');
  v = [v, (v(:, unique_edges(:, 1)) + v(:, unique_edges(:, 2))) / 2];
  mid = n + reshape(which, 1, []);
  ab = mid(1:m); bc = mid(m + 1:2 * m); ca = mid(2 * m + 1:3 * m);
  t = [[t(1, :); ab; ca], [ab; t(2, :); bc], [ca; bc; t(3, :)], [ab; bc; ca]];
end
