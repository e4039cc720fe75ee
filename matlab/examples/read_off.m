function [vertices, triangles] = read_off(file)
%READ_OFF  Read a triangle mesh from an OFF file.
%   [VERTICES, TRIANGLES] = READ_OFF(FILE) returns the vertex positions as a
%   3 x N matrix and the triangles as a 3 x M matrix of one-based vertex
%   numbers. Faces with more than three corners are split into fans.
  text = fileread(file);
  text = regexprep(text, '#[^\n]*', '');          % comments
  words = strsplit(strtrim(text));
  if isempty(words) || ~strcmp(words{1}, 'OFF')
    error('read_off:format', '%s is not an OFF file.', file);
  end
  numbers = str2double(words(2:end));
  n = numbers(1);
  m = numbers(2);
  at = 3;                                          % after the edge count
  vertices = reshape(numbers(at + (1:3 * n)), 3, n);
  at = at + 3 * n;
  fans = cell(1, m);
  for f = 1:m
    k = numbers(at + 1);
    corners = numbers(at + 1 + (1:k)) + 1;         % OFF numbers vertices from 0
    at = at + 1 + k;
    fans{f} = [repmat(corners(1), 1, k - 2); corners(2:end - 1); corners(3:end)];
  end
  triangles = [zeros(3, 0), fans{:}];
end
