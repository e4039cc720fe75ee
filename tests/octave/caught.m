function err = caught(f)
% The identifier and message of the error F() raises, as a struct; both
% empty when it raises none.
  err = struct('identifier', '', 'message', '');
  try
    out = f(); %#ok<NASGU>
  catch e
    err = struct('identifier', e.identifier, 'message', e.message);
  end
end
